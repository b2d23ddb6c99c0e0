// polyref FILE...: converts the Greek passages of each file into HTML character references.
#include "cli/platform.hpp"
#include "cli/run.hpp"

int main(int argc, char** argv) {
    using namespace polyref::cli;
    if (!prepare_standard_streams()) {
        return 1;  // a file opened now could take a standard stream's place: nothing is opened
    }
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    const std::unique_ptr<FileSystem> files = make_system_file_system();
    const std::unique_ptr<Console> console = make_system_console();
    return run(arguments, *files, *console);
}
