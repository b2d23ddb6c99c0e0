// The name of the file a conversion writes.
#pragma once

#include <string>
#include <string_view>

namespace polyref::front {

// How paths separate their folders: `/` only, or `\` and `/` with a drive (`C:`) in front.
enum class PathStyle { posix, windows };

#if defined(_WIN32)
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

// The input path with the extension of its last component replaced by ".html" (or ".html"
// appended when that component has no dot). Folders in the path are never touched.
std::string output_path_for(std::string_view input_path, PathStyle style = native_path_style);

}  // namespace polyref::front
