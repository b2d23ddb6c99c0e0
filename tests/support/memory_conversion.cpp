#include "support/memory_conversion.hpp"

#include <algorithm>
#include <cstring>

#include "front/messages.hpp"

namespace polyref::testing {

namespace {

struct LimitedSource {
    std::string_view rest;
    std::size_t block_limit;
};

std::ptrdiff_t read_limited(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<LimitedSource*>(context);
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

bool append(void* context, const unsigned char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace

MemoryConversion convert_in_memory(Converter& converter, std::string_view input,
                                   std::string_view input_path, std::size_t block_limit) {
    MemoryConversion result;
    LimitedSource source{input, block_limit};
    result.error =
        converter.convert(ByteSource{&source, read_limited}, ByteSink{&result.output, append});
    if (result.error.failed()) {
        (void)converter.flush_after_error();
        result.failure = front::format_message(result.error, input_path, "output.html");
    }
    return result;
}

}  // namespace polyref::testing
