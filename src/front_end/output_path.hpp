// The name of the file a conversion writes.
#pragma once

#include <string>
#include <string_view>

namespace polyref {

// The input path with the extension of its last component replaced by ".html" (or ".html"
// appended when that component has no dot). Directories in the path are never touched.
std::string output_path_for(std::string_view input_path);

}  // namespace polyref
