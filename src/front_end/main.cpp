// polyref FILE...: converts the Greek passages of each file into HTML character references.
#include <exception>
#include <string>

#include "engine/conversion_state.hpp"
#include "front_end/error_stream.hpp"
#include "front_end/exit_prompt.hpp"
#include "front_end/file_conversion.hpp"
#include "front_end/output_path.hpp"

int main(int argc, char** argv) {
    using namespace polyref;
    ConversionState state;
    OpenFiles files;
    int status = 0;
    try {
        for (int argument = 1; argument < argc; ++argument) {
            const std::string output_path = output_path_for(argv[argument]);
            convert_file(state, argv[argument], output_path, files);
        }
    } catch (const ConversionFailure& failure) {
        write_error_text(failure.message);
        status = 1;
    } catch (const std::exception& error) {
        write_error_text(error.what());
        status = 1;
    }
    // Message first, then the prompt, and only then the partial output is completed.
    exit_prompt();
    abandon_files(state, files);
    return status;
}
