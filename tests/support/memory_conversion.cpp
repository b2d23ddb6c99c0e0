#include "support/memory_conversion.hpp"

#include "front/messages.hpp"
#include "support/memory_source.hpp"

namespace polyref::testing {

MemoryConversion convert_in_memory(Converter& converter, std::string_view input,
                                   std::string_view input_path, std::size_t block_limit) {
    MemoryConversion result;
    LimitedSource source{input, block_limit};
    result.error = converter.convert(ByteSource{&source, read_limited},
                                     ByteSink{&result.output, append_to_string});
    if (result.error.failed()) {
        (void)converter.flush_after_error();
        result.failure = front::format_message(result.error, input_path, "output.html");
    }
    return result;
}

}  // namespace polyref::testing
