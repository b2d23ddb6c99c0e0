#include "engine/memory_conversion.hpp"

#include <algorithm>
#include <cstring>

#include "engine/document_pass.hpp"
#include "engine/output_stream.hpp"

namespace polyref {

namespace {

struct MemorySource {
    std::string_view rest;
    std::size_t block_limit;
};

std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<MemorySource*>(context);
    std::size_t count = std::min(capacity, source.rest.size());
    if (source.block_limit != 0) {
        count = std::min(count, source.block_limit);
    }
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

MemoryConversion convert_in_memory(ConversionState& state, std::string_view input,
                                   std::string_view input_path, std::size_t block_limit) {
    if (state.input.buffer.empty()) {
        prepare_state(state);
    }
    MemoryConversion result;
    MemorySource source{input, block_limit};
    start_conversion(state, ByteSource{&source, read_memory},
                     ByteSink{&result.output, write_memory}, input_path, "output.html");
    try {
        convert_document(state);
    } catch (ConversionFailure& failure) {
        flush_output(state);
        result.failure = std::move(failure.message);
    }
    return result;
}

}  // namespace polyref
