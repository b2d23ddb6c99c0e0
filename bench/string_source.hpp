// A document in memory as the engine's byte source, for the benchmarks that feed it one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace polyref_bench {

struct StringSource {
    std::string_view rest;
};

// A polyref::ByteSource read function over a StringSource.
inline std::ptrdiff_t read_string(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<StringSource*>(context);
    const std::size_t count = std::min(capacity, source.rest.size());
    std::memcpy(into, source.rest.data(), count);
    source.rest.remove_prefix(count);
    return static_cast<std::ptrdiff_t>(count);
}

}  // namespace polyref_bench
