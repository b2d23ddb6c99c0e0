#include "front/output_path.hpp"

namespace polyref::front {

namespace {

// Where the last component of the path starts. Windows separates folders with `\` and `/`, and a
// drive in front (`C:notes`, the current folder of drive C) ends the folder part as well.
std::size_t file_name_start(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) {
        const auto separator = path.find_last_of('/');
        return separator == std::string_view::npos ? 0 : separator + 1;
    }
    const auto separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos) {
        return separator + 1;
    }
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

}  // namespace

std::string output_path_for(std::string_view input_path, PathStyle style) {
    const auto component_start = file_name_start(input_path, style);
    const auto dot = input_path.find_last_of('.');
    std::string output(input_path);
    if (dot != std::string_view::npos && dot >= component_start) {
        output.resize(dot);
    }
    output += ".html";
    return output;
}

}  // namespace polyref::front
