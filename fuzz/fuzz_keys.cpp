// Arbitrary pages back to keys and forward again: the text must be the page's own (references
// resolved, composed normal form, line ends aside), the keys must convert without an error, and
// the keys must not depend on how the page was cut into reads.
//
// Input layout: a header byte, then the page. The header picks the size of each read (1 to 256
// bytes, or all at once for 0).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/greek_page_text.hpp"
#include "support/memory_source.hpp"
#include "text/greek_to_keys.hpp"

using namespace polyref::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);

    const polyref::text::KeysConversion whole = polyref::text::greek_to_keys(page);
    polyref::testing::LimitedSource source{page, data[0]};
    std::string pieces;
    polyref::text::greek_to_keys({&source, polyref::testing::read_limited},
                                 {&pieces, polyref::testing::append_to_string});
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
