// Binding a conversion to files on disk.
#pragma once

#include <cstdio>
#include <string_view>

#include "engine/conversion_state.hpp"

namespace polyref {

// The files of the conversion under way; kept by the caller so that after a failure they can be
// closed after the exit prompt, the output keeping everything written before the error.
struct OpenFiles {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
};

// Converts one file into another. Throws ConversionFailure on the first error, leaving the files
// open in `files`; on success both are closed.
void convert_file(ConversionState& state, std::string_view input_path, std::string_view output_path,
                  OpenFiles& files);

// Flushes what is still buffered and closes the files; errors are ignored (the run has failed).
void abandon_files(ConversionState& state, OpenFiles& files);

}  // namespace polyref
