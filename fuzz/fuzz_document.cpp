// One document of arbitrary bytes through the engine in memory, checked against the reference
// converter and against what must hold of any result.
//
// Input layout: a header byte, then the document. The low four bits of the header pick the block
// limit; the high four bits of 14 or 15 put a long filler in front of the document (plain text, or
// plain text ending in an open passage), so that the document straddles the first block boundary
// at an offset taken from the second byte; 12 or 13 repeat the document (after a `$` for 13) to
// a few hundred bytes, so that the vector kernels see whole chunks of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/kernels/passage_kernels.hpp"
#include "fuzz_check.hpp"
#include "support/memory_conversion.hpp"
#include "support/reference_converter.hpp"

namespace {

using namespace polyref::fuzzing;

constexpr std::string_view path = "fuzz.txt";
constexpr std::size_t block_size = 64 * 1024;

std::string filler(bool open_passage, std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += text.size() % 79 == 78 ? '\n' : 'x';
    if (open_passage && size > 40) {
        text.replace(size - 40, 40, "$abgde abgde abgde abgde abgde abgde ab");
        text.resize(size);
    }
    return text;
}

// What a document without passages must become: line feeds gain a carriage return unless one
// is in front already, and the byte 26 ends it.
std::string plain_copy(std::string_view document) {
    std::string copy;
    for (std::size_t index = 0; index < document.size() && document[index] != '\x1a'; ++index) {
        if (document[index] == '\n' && (index == 0 || document[index - 1] != '\r')) {
            copy += '\r';
        }
        copy += document[index];
    }
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t header = data[0];
    const std::size_t block_limit = block_limits[header & 15];
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string document;
    if ((header >> 4) >= 14 && !body.empty()) {
        const auto before = static_cast<std::size_t>(static_cast<std::uint8_t>(body[0]) & 63);
        body.remove_prefix(1);
        document = filler((header >> 4) == 15, block_size - before);
    }
    if ((header >> 4) == 12 || (header >> 4) == 13) {
        if ((header >> 4) == 13) {
            document += '$';
        }
        while (!body.empty() && document.size() < 400) {
            document += body;
        }
    }
    document += body;

    polyref::testing::ReferenceState reference_state;
    const auto reference = polyref::testing::reference_convert(reference_state, document, path);

    // Every passage kernel the processor can run, each forced in turn.
    std::optional<std::string> failure;
    for (const auto kernel : polyref::engine::kernels::available_passage_kernels()) {
        polyref::engine::kernels::force_passage_kernel(kernel);
        polyref::Converter engine_state;
        const auto engine =
            polyref::testing::convert_in_memory(engine_state, document, path, block_limit);
        const std::string kernel_name = polyref::engine::kernels::passage_kernel_name(kernel);
        check_equal(("output, kernel " + kernel_name).c_str(), engine.output, reference.output);
        check_same_failure(("failure, kernel " + kernel_name).c_str(), engine.failure,
                           reference.failure);
        if (static_cast<int>(engine_state.quote_open()) != reference_state.quote_open) {
            broken("quote state", printable(document));
        }
        if (engine.failure) {
            check_failure_shape(*engine.failure, path);
        }
        failure = engine.failure;
    }

    // The in-memory call, into a new string and into one handed over again; its output never
    // passes the bound it reserves by.
    static std::string handed;
    polyref::Converter memory_state;
    const polyref::Error error = polyref::convert(memory_state, document, handed);
    check_equal("in-memory output", handed, reference.output);
    if (error.failed() != reference.failure.has_value()) {
        broken("in-memory outcome", printable(document));
    }
    if (reference.output.size() > polyref::output_bound(document.size())) {
        broken("output beyond the bound", printable(document));
    }

    const std::string_view read_part =
        std::string_view(document).substr(0, std::min(document.size(), document.find('\x1a')));
    if (read_part.find('$') == std::string_view::npos) {
        if (failure) {
            broken("failure without a passage", *failure);
        }
        check_equal("text without passages", reference.output, plain_copy(document));
    }
    return 0;
}
