#include "cli/output_path.hpp"

namespace polyref::cli {

std::string output_path_for(std::string_view input_path, PathStyle style) {
    (void)style;  // Windows paths: not yet
    const auto component = input_path.find_last_of('/');
    const auto component_start = component == std::string_view::npos ? 0 : component + 1;
    const auto dot = input_path.find_last_of('.');
    std::string output(input_path);
    if (dot != std::string_view::npos && dot >= component_start) {
        output.resize(dot);
    }
    output += ".html";
    return output;
}

}  // namespace polyref::cli
