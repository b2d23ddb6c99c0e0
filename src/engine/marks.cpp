#include "engine/marks.hpp"

#include <array>
#include <bit>
#include <string_view>

#include "engine/output_stream.hpp"
#include "engine/source_reader.hpp"
#include "engine/tables/combination_table.hpp"

namespace polyref {

namespace {

constexpr unsigned bit(Mark mark) {
    return static_cast<unsigned>(mark);
}

constexpr unsigned breathings = bit(Mark::rough) | bit(Mark::smooth);
constexpr unsigned accents = bit(Mark::acute) | bit(Mark::circumflex) | bit(Mark::grave);

struct MarkWord {
    Mark mark;
    std::string_view word;
};

// The order in which descriptions name the marks.
constexpr std::array<MarkWord, 7> mark_words{{
    {Mark::rough, "rough "},
    {Mark::smooth, "smooth "},
    {Mark::acute, "acute "},
    {Mark::grave, "grave "},
    {Mark::circumflex, "circumflex "},
    {Mark::diaeresis, "diaeresis "},
    {Mark::iota_subscript, "iota subscript"},
}};

constexpr const char* first_conflict(MarkMask mask) {
    if (std::popcount(mask & breathings) > 1) {
        return "Cannot mix different breathings: %s";
    }
    if (std::popcount(mask & accents) > 1) {
        return "Cannot mix different accents: %s";
    }
    if (std::popcount(mask) > 3) {
        return "More than three diacritics together: %s";
    }
    return nullptr;
}

}  // namespace

const char* mark_conflict(MarkMask mask) {
    return first_conflict(mask);
}

namespace {

constexpr std::array<bool, 128> make_mask_conflicts() {
    std::array<bool, 128> conflicts{};
    for (std::size_t mask = 0; mask != conflicts.size(); ++mask) {
        conflicts[mask] = first_conflict(static_cast<MarkMask>(mask)) != nullptr;
    }
    return conflicts;
}

}  // namespace

constexpr std::array<bool, 128> mask_conflicts = make_mask_conflicts();

void report_mark_conflict(const ConversionState& state, int byte) {
    if (const char* message = mark_conflict(state.marks.mask)) {
        fail(state, message, describe_marks(byte, state.marks.mask));
    }
}

void compose_letter(ConversionState& state, int letter) {
    const int row =
        combination_index[static_cast<unsigned>(letter) & 127U][state.marks.mask & 127U];
    if (row == no_combination) {
        fail(state, "Invalid diacritic combination: %s", describe_marks(letter, state.marks.mask));
    }
    write_text(state, CombinationTable[static_cast<std::size_t>(row)].text);
    clear_marks(state);
}

std::string describe_marks(int byte, MarkMask mask) {
    std::string description;
    description += static_cast<char>(byte);
    description += " with ";
    for (const MarkWord& entry : mark_words) {
        if ((mask & static_cast<unsigned>(entry.mark)) != 0) {
            description += entry.word;
        }
    }
    return description;
}

}  // namespace polyref
