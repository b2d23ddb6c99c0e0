// The converter object: binds a document's source and sink, runs the document pass, and turns
// what stopped it into an error value.
#include <algorithm>
#include <cstring>

#include "engine/document_pass.hpp"
#include "engine/state.hpp"
#include "polyref/polyref.hpp"

namespace polyref {

namespace engine {

namespace {

bool discard(void* /*context*/, const unsigned char* /*bytes*/, std::size_t /*size*/) {
    return true;
}

// Reports a mark error and lets the conversion go on. At the first, the output written so far
// goes to the sink and all after it is dropped, so that the sink sees what it would have seen
// had the conversion stopped there.
void report_and_go_on(State& state, const Error& error) {
    if (!state.error.failed()) {
        state.error = error;
        state.quote_open_at_error = state.quote_open;
        if (!flush(state.writer)) {
            stop_reading(state.reader);
        }
        state.writer.sink = ByteSink{nullptr, discard};
    }
    state.mark_errors.report(state.mark_errors.context, error);
}

}  // namespace

void fail(State& state, ErrorKind kind, unsigned char byte, unsigned marks) {
    const bool mark_error = kind != ErrorKind::read_failed && kind != ErrorKind::write_failed;
    if (mark_error && state.mark_errors.report != nullptr) {
        report_and_go_on(state, Error{kind, state.reader.line, current_column(state.reader), byte,
                                      marks, state.passage_line, state.passage_column});
        return;
    }
    if (state.error.failed()) {
        return;
    }
    state.error = Error{kind,
                        state.reader.line,
                        current_column(state.reader),
                        byte,
                        marks,
                        mark_error ? state.passage_line : 0,
                        mark_error ? state.passage_column : 0};
    stop_reading(state.reader);
}

}  // namespace engine

Converter::Converter() : state_(std::make_unique<State>()) {}
Converter::~Converter() = default;
Converter::Converter(Converter&&) noexcept = default;
Converter& Converter::operator=(Converter&&) noexcept = default;

Error Converter::convert(ByteSource source, ByteSink sink) {
    State& state = *state_;
    engine::start_reading(state.reader, source);
    engine::start_writing(state.writer, sink);
    state.error = Error{};
    state.marks = 0;
    engine::convert_document(state);
    if (state.reader.read_failed) {
        engine::fail(state, ErrorKind::read_failed);
    }
    if (!state.error.failed() && !engine::flush(state.writer)) {
        engine::fail(state, ErrorKind::write_failed);
    }
    if (!state.error.failed()) {
        // Success carries the place reached, where a front end reports a failure to close.
        state.error.line = state.reader.line;
        state.error.column = engine::current_column(state.reader);
    } else if (state.mark_errors.report != nullptr) {
        state.quote_open = state.quote_open_at_error;
    }
    return state.error;
}

bool Converter::flush_after_error() {
    return engine::flush(state_->writer);
}

void Converter::report_mark_errors(ErrorSink sink) {
    state_->mark_errors = sink;
}

bool Converter::quote_open() const {
    return state_->quote_open != 0;
}

void Converter::set_quote_open(bool open) {
    state_->quote_open = open ? 1 : 0;
}

namespace {

struct MemorySource {
    std::string_view rest;
};

std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<MemorySource*>(context);
    const std::size_t count = std::min(capacity, source.rest.size());
    if (count != 0) {
        std::memcpy(into, source.rest.data(), count);
        source.rest.remove_prefix(count);
    }
    return static_cast<std::ptrdiff_t>(count);
}

bool write_memory(void* context, const unsigned char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace

Conversion convert(Converter& converter, std::string_view input) {
    Conversion result;
    MemorySource source{input};
    result.error =
        converter.convert(ByteSource{&source, read_memory}, ByteSink{&result.output, write_memory});
    if (result.error.failed()) {
        (void)converter.flush_after_error();
    }
    return result;
}

}  // namespace polyref
