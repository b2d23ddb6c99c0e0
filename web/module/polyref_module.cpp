// The engine as a WebAssembly module: JavaScript copies a document into the module's memory,
// calls polyref_convert and reads the outcome, which stays valid until the next call.
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/messages.hpp"
#include "cli/output_path.hpp"
#include "polyref/polyref.hpp"
#include "text/characters.hpp"

namespace {

// The outcome's numbers as doubles, which JavaScript reads in one Float64Array view without
// 64-bit integer plumbing; every position fits exactly below 2^53.
enum Field : std::size_t {
    kind,
    line,
    column,
    byte,
    marks,
    passage_line,
    passage_column,
    output_data,
    output_size,
    message_data,
    message_size,
    field_count,
};

struct Outcome {
    polyref::Conversion conversion;
    std::string message;
    double fields[field_count] = {};
};

Outcome& last_outcome() {
    static Outcome outcome;
    return outcome;
}

double address_of(const char* data) {
    return static_cast<double>(reinterpret_cast<std::size_t>(data));
}

}  // namespace

extern "C" {

// Converts `size` bytes at `input` as a run over the one file `input_name` (fresh quotation-mark
// state each time), and returns the outcome's fields.
const double* polyref_convert(const unsigned char* input, std::size_t size, const char* input_name,
                              std::size_t input_name_size) {
    Outcome& outcome = last_outcome();
    polyref::Converter converter;
    outcome.conversion = polyref::convert(converter, {reinterpret_cast<const char*>(input), size});
    const polyref::Error& error = outcome.conversion.error;
    outcome.message.clear();
    if (error.failed()) {
        const std::string_view name{input_name, input_name_size};
        outcome.message = polyref::cli::format_message(
            error, name, polyref::cli::output_path_for(name, polyref::cli::PathStyle::posix));
    }
    double* fields = outcome.fields;
    fields[kind] = static_cast<double>(error.kind);
    fields[line] = static_cast<double>(error.line);
    fields[column] = static_cast<double>(error.column);
    fields[byte] = error.byte;
    fields[marks] = error.marks;
    fields[passage_line] = static_cast<double>(error.passage_line);
    fields[passage_column] = static_cast<double>(error.passage_column);
    fields[output_data] = address_of(outcome.conversion.output.data());
    fields[output_size] = static_cast<double>(outcome.conversion.output.size());
    fields[message_data] = address_of(outcome.message.data());
    fields[message_size] = static_cast<double>(outcome.message.size());
    return fields;
}

// The name of the file the command line writes for `input_name`, NUL-terminated; valid until the
// next call.
const char* polyref_output_name(const char* input_name, std::size_t input_name_size) {
    static std::string name;
    name = polyref::cli::output_path_for({input_name, input_name_size},
                                         polyref::cli::PathStyle::posix);
    return name.c_str();
}

// The text of converted output: each reference the converter writes turned into its character
// (UTF-8, composed normal form), every other byte kept. Returns the address and size of the text,
// valid until the next call.
const double* polyref_characters(const char* output, std::size_t size) {
    static std::string text;
    static double fields[2];
    text = polyref::text::references_to_text({output, size});
    fields[0] = address_of(text.data());
    fields[1] = static_cast<double>(text.size());
    return fields;
}

}  // extern "C"
