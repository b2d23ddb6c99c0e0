// Several documents through one state, as the files of one run go: the quotation-mark state must
// cross from file to file the same way in the engine and the reference, and nothing else may
// cross: each file must convert as it does from a fresh state that only has the quote state set.
//
// Input layout: a header byte whose low four bits pick the block limit, then the files, separated
// by the bytes FE FF. A run stops at its first failure, as the program does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/kernels/passage_kernels.hpp"
#include "fuzz_check.hpp"
#include "support/memory_conversion.hpp"
#include "support/reference_converter.hpp"

namespace {

using namespace polyref::fuzzing;

constexpr std::string_view separator = "\xfe\xff";
constexpr int max_files = 12;

void check_files(std::size_t block_limit, std::string_view rest) {
    polyref::Converter engine_state;
    polyref::testing::ReferenceState reference_state;
    for (int index = 0; index < max_files; ++index) {
        const std::size_t end = rest.find(separator);
        const std::string_view file = rest.substr(0, end);
        const std::string path = "file" + std::to_string(index) + ".txt";
        const int quote_before = reference_state.quote_open;
        if (static_cast<int>(engine_state.quote_open()) != quote_before) {
            broken("quote state before a file", printable(file));
        }

        const auto engine =
            polyref::testing::convert_in_memory(engine_state, file, path, block_limit);
        const auto reference = polyref::testing::reference_convert(reference_state, file, path);
        check_equal("output", engine.output, reference.output);
        check_same_failure("failure", engine.failure, reference.failure);
        if (static_cast<int>(engine_state.quote_open()) != reference_state.quote_open) {
            broken("quote state after a file", printable(file));
        }

        polyref::Converter fresh_state;
        fresh_state.set_quote_open(quote_before != 0);
        const auto fresh =
            polyref::testing::convert_in_memory(fresh_state, file, path, block_limit);
        check_equal("output from a fresh state", engine.output, fresh.output);
        check_same_failure("failure from a fresh state", engine.failure, fresh.failure);

        if (engine.failure) {
            check_failure_shape(*engine.failure, path);
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + separator.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t block_limit = block_limits[data[0] & 15];
    const std::string_view files(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Every passage kernel the processor can run, each forced in turn.
    for (const auto kernel : polyref::engine::kernels::available_passage_kernels()) {
        polyref::engine::kernels::force_passage_kernel(kernel);
        check_files(block_limit, files);
    }
    return 0;
}
