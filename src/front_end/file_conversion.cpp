#include "front_end/file_conversion.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/document_pass.hpp"
#include "engine/output_stream.hpp"
#include "engine/source_reader.hpp"

namespace polyref {

namespace {

std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
    auto* file = static_cast<std::FILE*>(context);
    // An error after some bytes has been left for this call: those bytes were delivered first.
    if (std::ferror(file) != 0) {
        return -1;
    }
    const std::size_t count = std::fread(into, 1, capacity, file);
    if (count == 0 && std::ferror(file) != 0) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

bool write_file(void* context, const unsigned char* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size;
}

bool same_file(const std::string& input_path, const std::string& output_path) {
    if (input_path == output_path) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(input_path, output_path, error) && !error;
}

[[noreturn]] void fail_before_reading(std::string_view input_path, std::string_view format,
                                      std::string_view text) {
    throw failure_at(input_path, 0, 0, format, text);
}

}  // namespace

void convert_file(ConversionState& state, std::string_view input_path, std::string_view output_path,
                  OpenFiles& files) {
    const std::string input_name(input_path);
    const std::string output_name(output_path);
    // Opening the output empties it: never when it is the input under another name.
    if (same_file(input_name, output_name)) {
        fail_before_reading(input_path, "Cannot overwrite input file %s", input_path);
    }
    files.input = std::fopen(input_name.c_str(), "rb");
    std::error_code error;
    if (files.input == nullptr || std::filesystem::is_directory(input_name, error)) {
        fail_before_reading(input_path, "Cannot open file %s for reading", input_path);
    }
    files.output = std::fopen(output_name.c_str(), "wb");
    if (files.output == nullptr) {
        fail_before_reading(input_path, "Cannot open file %s for writing", output_path);
    }
    // Our own buffers are the blocks; the C library's would only copy them once more.
    (void)std::setvbuf(files.input, nullptr, _IONBF, 0);
    (void)std::setvbuf(files.output, nullptr, _IONBF, 0);

    if (state.input.buffer.empty()) {
        prepare_state(state);
    }
    start_conversion(state, ByteSource{files.input, read_file}, ByteSink{files.output, write_file},
                     input_path, output_path);
    convert_document(state);

    std::FILE* const output = files.output;
    files.output = nullptr;
    if (std::fclose(output) != 0) {
        fail(state, "Cannot write file %s", output_path);
    }
    (void)std::fclose(files.input);  // everything has been read
    files.input = nullptr;
}

void abandon_files(ConversionState& state, OpenFiles& files) {
    if (files.output != nullptr) {
        try {
            flush_output(state);
        } catch (const ConversionFailure&) {
            // The run has failed already; this loss cannot be reported any more usefully.
        }
        (void)std::fclose(files.output);
        files.output = nullptr;
    }
    if (files.input != nullptr) {
        (void)std::fclose(files.input);
        files.input = nullptr;
    }
}

}  // namespace polyref
