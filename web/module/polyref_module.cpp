// The engine as a WebAssembly module. The document never sits in the module's memory: the engine
// pulls its input from JavaScript a block at a time and hands each block of output back, so the
// module's memory stays the same whatever the size of the document, and no document can make it
// run out (JavaScript decides where the output goes and how much of it there may be).
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/console.hpp"
#include "cli/error_stream.hpp"
#include "cli/messages.hpp"
#include "cli/output_path.hpp"
#include "polyref/polyref.hpp"

// The JavaScript side of one conversion, set by the wrapper before each call: fills `into` with
// up to `capacity` bytes of input and returns how many (0 at the end); takes `size` bytes of
// output and returns 0 when they cannot be kept (the output would pass its limit).
EM_JS(int, polyref_read_input, (unsigned char* into, std::size_t capacity),
      { return Module['polyrefReadInput'](into, capacity); });
EM_JS(int, polyref_write_output, (const unsigned char* bytes, std::size_t size),
      { return Module['polyrefWriteOutput'](bytes, size); });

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
    message_data,
    message_size,
    quote_open,
    field_count,
};

// What the command line writes to its error stream, kept: the message's bytes exactly.
class MessageConsole final : public polyref::cli::Console {
  public:
    void write_error(std::string_view bytes) override { text.append(bytes); }
    int read_input_byte() override { return -1; }

    std::string text;
};

struct Outcome {
    MessageConsole message;
    std::string name;  // the output name of the last polyref_output_name call
    double fields[field_count] = {};
    std::uintptr_t name_view[2] = {};  // its address and size, for JavaScript
};

Outcome& last_outcome() {
    static Outcome outcome;
    return outcome;
}

// One converter for every call, its buffers allocated once; each call starts it afresh.
polyref::Converter& converter() {
    static polyref::Converter instance;
    return instance;
}

double address_of(const char* data) {
    return static_cast<double>(reinterpret_cast<std::size_t>(data));
}

std::ptrdiff_t read_from_javascript(void* /*context*/, unsigned char* into, std::size_t capacity) {
    return polyref_read_input(into, capacity);
}

bool write_to_javascript(void* /*context*/, const unsigned char* bytes, std::size_t size) {
    return polyref_write_output(bytes, size) != 0;
}

}  // namespace

extern "C" {

// Converts the document JavaScript delivers as a run over the one file `input_name`, and returns
// the outcome's fields. A write JavaScript refused comes back as write_failed, with no message.
// A document may come in pieces, each cut just after a line feed outside any passage: each
// starts with the quotation-mark state `open_quote` the one before it left (a whole document
// with none open), and its positions are counted on from the `lines_before` lines before it.
const double* polyref_convert(const char* input_name, std::size_t input_name_size, int open_quote,
                              double lines_before) {
    Outcome& outcome = last_outcome();
    polyref::Converter& engine = converter();
    engine.set_quote_open(open_quote != 0);
    polyref::Error error = engine.convert(polyref::ByteSource{nullptr, read_from_javascript},
                                          polyref::ByteSink{nullptr, write_to_javascript});
    const auto line_offset = static_cast<std::int64_t>(lines_before);
    error.line += line_offset;
    if (error.passage_line != 0) {
        error.passage_line += line_offset;
    }
    outcome.message.text.clear();
    if (error.failed() && error.kind != polyref::ErrorKind::write_failed) {
        (void)engine.flush_after_error();
        const std::string_view name{input_name, input_name_size};
        polyref::cli::write_error_text(
            outcome.message,
            polyref::cli::format_message(
                error, name, polyref::cli::output_path_for(name, polyref::cli::PathStyle::posix)));
    }
    double* fields = outcome.fields;
    fields[kind] = static_cast<double>(error.kind);
    fields[line] = static_cast<double>(error.line);
    fields[column] = static_cast<double>(error.column);
    fields[byte] = error.byte;
    fields[marks] = error.marks;
    fields[passage_line] = static_cast<double>(error.passage_line);
    fields[passage_column] = static_cast<double>(error.passage_column);
    fields[message_data] = address_of(outcome.message.text.data());
    fields[message_size] = static_cast<double>(outcome.message.text.size());
    fields[quote_open] = engine.quote_open() ? 1 : 0;
    return fields;
}

// The name of the file the command line writes for `input_name`: its address and size (it may
// hold NUL bytes), valid until the next call.
const std::uintptr_t* polyref_output_name(const char* input_name, std::size_t input_name_size) {
    Outcome& outcome = last_outcome();
    outcome.name = polyref::cli::output_path_for({input_name, input_name_size},
                                                 polyref::cli::PathStyle::posix);
    outcome.name_view[0] = reinterpret_cast<std::uintptr_t>(outcome.name.data());
    outcome.name_view[1] = outcome.name.size();
    return outcome.name_view;
}

// The most output bytes one input byte can give.
std::size_t polyref_longest_text_per_byte() {
    return polyref::output_bound(1);
}

}  // extern "C"
