// Arbitrary pages back to keys and forward again: the text must be the page's own (references
// resolved, composed normal form, line ends aside), the keys must convert without an error, and
// the keys must not depend on how the page was cut into reads.
//
// Input layout: a header byte, then the page. The header picks the size of each read (1 to 256
// bytes, or all at once for 0).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/greek_page_text.hpp"
#include "text/greek_to_keys.hpp"

namespace {

using namespace polyref::fuzzing;

struct PiecewiseSource {
    std::string_view rest;
    std::size_t piece = 0;
};

std::ptrdiff_t read_pieces(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<PiecewiseSource*>(context);
    const std::size_t count = std::min({capacity, source.rest.size(), source.piece});
    std::memcpy(into, source.rest.data(), count);
    source.rest.remove_prefix(count);
    return static_cast<std::ptrdiff_t>(count);
}

bool append(void* context, const unsigned char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? std::size_t{1} << 30 : data[0];
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);

    const polyref::text::KeysConversion whole = polyref::text::greek_to_keys(page);
    PiecewiseSource source{page, piece};
    std::string pieces;
    polyref::text::greek_to_keys({&source, read_pieces}, {&pieces, append});
    check_equal("keys read in pieces", pieces, whole.output);

    std::string back;
    try {
        back = polyref::testing::forward(whole.output);
    } catch (const std::runtime_error& error) {
        broken("the keys do not convert",
               std::string(error.what()) + "\nkeys: \"" + printable(whole.output) + "\"");
    }
    check_equal("text forward again", polyref::testing::page_text(back, page),
                polyref::testing::page_text(page));
    return 0;
}
