// A document in memory as the engine's byte source, delivered in blocks of a chosen size, and a
// byte sink that appends to a string: for tests and fuzz targets. Free of GTest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace polyref::testing {

struct LimitedSource {
    std::string_view rest;
    std::size_t block_limit = 0;  // the most bytes one read delivers; 0 for no cap
};

// A ByteSource read function over a LimitedSource.
inline std::ptrdiff_t read_limited(void* context, unsigned char* into, std::size_t capacity) {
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

// A ByteSink write function appending to the std::string `context`.
inline bool append_to_string(void* context, const unsigned char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace polyref::testing
