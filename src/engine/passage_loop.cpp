#include "engine/passage_loop.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/document_pass.hpp"
#include "engine/marks.hpp"
#include "engine/rules/combination_table.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"

namespace polyref::engine {

namespace {

enum class ByteRole : std::uint8_t { copy, letter_text, key };

struct ByteEntry {
    ByteRole role = ByteRole::copy;
    std::int16_t key_row = no_key_row;
    std::string_view text;
};

// What each byte does when no mark is waiting for it: the letter table first, then the keys,
// then copied unchanged.
constexpr std::array<ByteEntry, 256> make_byte_entries() {
    std::array<ByteEntry, 256> entries{};
    for (std::size_t byte = 0; byte != entries.size(); ++byte) {
        ByteEntry& entry = entries[byte];
        if (byte >= letter_table_first && byte <= letter_table_last &&
            !LetterTable[byte - letter_table_first].empty()) {
            entry.role = ByteRole::letter_text;
            entry.text = LetterTable[byte - letter_table_first];
        } else if (key_row_index[byte] != no_key_row) {
            entry.role = ByteRole::key;
            entry.key_row = key_row_index[byte];
        }
    }
    return entries;
}

constexpr std::array<ByteEntry, 256> byte_entries = make_byte_entries();

// A text ready for a fixed-size copy: the fast loop copies the whole record and advances by
// `size`, which is cheaper than a copy of variable length.
struct PaddedText {
    std::array<char, 24> bytes{};
    std::uint8_t size = 0;
};
static_assert(sizeof(PaddedText) <= output_slack);

constexpr PaddedText padded(std::string_view text) {
    PaddedText result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        result.bytes[i] = text[i];
    }
    result.size = static_cast<std::uint8_t>(text.size());
    return result;
}

constexpr std::string_view view(const PaddedText& text) {
    return {text.bytes.data(), text.size};
}

constexpr PaddedText medial_sigma = padded("&sigma;");
constexpr PaddedText final_sigma = padded("&sigmaf;");
// Indexed by the quote state.
constexpr std::array<PaddedText, 2> quotation_marks{padded("&ldquo;"), padded("&rdquo;")};

void run_key(State& state, const KeyRow& row) {
    switch (row.action) {
        case KeyAction::mark:
            state.marks |= bit(row.mark);
            return;
        case KeyAction::quotation_mark:
            write_text(state, view(quotation_marks[state.quote_open == 0 ? 0 : 1]));
            state.quote_open = state.quote_open == 0 ? 1 : 0;
            return;
        case KeyAction::doubling: {
            const int next = read_char(state.reader);
            if (next == stopped_by_error) {
                return;
            }
            if (next == row.key) {
                write_text(state, row.pair_text);
                return;
            }
            write_char(state, static_cast<unsigned char>(row.key));
            unread_char(state.reader, next);
            return;
        }
        case KeyAction::sigma: {
            const int next = read_char(state.reader);
            if (next == stopped_by_error) {
                return;
            }
            const bool medial =
                next != end_of_input && keeps_sigma_medial[static_cast<unsigned>(next)];
            write_text(state, view(medial ? medial_sigma : final_sigma));
            unread_char(state.reader, next);
            return;
        }
    }
}

enum class FastRole : std::uint8_t { text, compose, mark, quotation_mark, doubling, sigma, other };

// 32 bytes, so that finding an entry is a shift.
struct alignas(32) FastEntry {
    PaddedText text;  // what the byte writes (role text), or the pair text (role doubling)
    FastRole role = FastRole::other;
    std::uint8_t mark = 0;
};
static_assert(sizeof(FastEntry) == 32);

using FastEntries = std::array<FastEntry, 256>;

// The bytes the fast loop handles itself, when no mark is pending. Line ends (position
// counting, CR LF) and the escape character stay with the general loop.
constexpr FastEntries make_fast_entries() {
    FastEntries entries{};
    for (std::size_t byte = 0; byte != entries.size(); ++byte) {
        const ByteEntry& general = byte_entries[byte];
        FastEntry& entry = entries[byte];
        if (byte == '\r' || byte == '\n' || byte == escape_char) {
            continue;
        }
        switch (general.role) {
            case ByteRole::letter_text:
                entry.role = FastRole::text;
                entry.text = padded(general.text);
                break;
            case ByteRole::copy: {
                entry.role = FastRole::text;
                const char copied[1] = {static_cast<char>(byte)};
                entry.text = padded(std::string_view(copied, 1));
                break;
            }
            case ByteRole::key: {
                const KeyRow& row = KeyTable[static_cast<std::size_t>(general.key_row)];
                switch (row.action) {
                    case KeyAction::mark:
                        entry.role = FastRole::mark;
                        entry.mark = static_cast<std::uint8_t>(row.mark);
                        break;
                    case KeyAction::quotation_mark:
                        entry.role = FastRole::quotation_mark;
                        break;
                    case KeyAction::doubling:
                        entry.role = FastRole::doubling;
                        entry.text = padded(row.pair_text);
                        break;
                    case KeyAction::sigma:
                        entry.role = FastRole::sigma;
                        break;
                }
                break;
            }
        }
    }
    return entries;
}

// With marks pending, every letter is composed with them (`s` too); other bytes act as before.
constexpr FastEntries make_marked_fast_entries() {
    FastEntries entries = make_fast_entries();
    for (std::size_t byte = 0; byte != entries.size(); ++byte) {
        if (is_letter(static_cast<int>(byte))) {
            entries[byte].role = FastRole::compose;
        }
    }
    return entries;
}

// Indexed by whether marks are pending, then by byte.
constexpr std::array<FastEntries, 2> fast_entries{make_fast_entries(), make_marked_fast_entries()};

// Every precomposed reference has the same length, so composing is a fixed-size copy too.
constexpr std::size_t combination_text_size = 8;
static_assert(std::all_of(CombinationTable.begin(), CombinationTable.end(),
                          [](const Combination& combination) {
                              return combination.text.size() == combination_text_size;
                          }));

// Copies the whole record, size byte included: a fixed-size copy, from the object itself.
inline unsigned char* put(unsigned char* out, const PaddedText& text) {
    std::memcpy(out, &text, sizeof text);
    return out + text.size;
}

// Translates the run of bytes that need no look-back at the position and no read beyond the
// block, working on local copies of the stream pointers. Stops, with everything consumed so far
// written back, at the first byte that the general loop must handle: a line end, the escape
// character, a pending mark conflict or an impossible combination (to be reported), a key whose
// next byte lies in the next block, or a full output buffer. Behaves exactly as the general loop.
void translate_run(State& state) {
    const unsigned char* in = state.reader.next;
    const unsigned char* const in_end = state.reader.limit;
    unsigned char* out = state.writer.next;
    unsigned char* const out_end = state.writer.limit;
    unsigned mask = state.marks;
    int quote_open = state.quote_open;

    if (mask_conflicts[mask]) {
        return;  // reported by the general loop at the next byte
    }
    while (in != in_end && out < out_end) {
        const unsigned char byte = *in;
        const FastEntry& entry = fast_entries[mask != 0 ? 1 : 0][byte];
        // Tested in order of frequency in Greek text.
        if (entry.role == FastRole::text) {
            out = put(out, entry.text);
            ++in;
            continue;
        }
        if (entry.role == FastRole::compose) {
            const int row = combination_index[byte][mask];
            if (row == no_combination) {
                break;  // reported by the general loop
            }
            std::memcpy(out, CombinationTable[static_cast<std::size_t>(row)].text.data(),
                        combination_text_size);
            out += combination_text_size;
            mask = 0;
            ++in;
            continue;
        }
        if (entry.role == FastRole::mark) {
            mask |= entry.mark;
            ++in;
            if (mask_conflicts[mask]) {
                break;
            }
            continue;
        }
        if (entry.role == FastRole::quotation_mark) {
            out = put(out, quotation_marks[static_cast<std::size_t>(quote_open)]);
            quote_open ^= 1;
            ++in;
            continue;
        }
        if (entry.role == FastRole::other) {
            break;
        }
        // Both look at the next byte; a raw carriage return there decides as the line end it
        // may start would (neither is a letter, a key or the escape character).
        if (in + 1 == in_end) {
            break;
        }
        if (entry.role == FastRole::sigma) {
            out = put(out, keeps_sigma_medial[in[1]] ? medial_sigma : final_sigma);
            ++in;
        } else if (in[1] == byte) {
            out = put(out, entry.text);
            in += 2;
        } else {
            *out++ = byte;
            ++in;
        }
    }
    state.reader.next += in - state.reader.next;
    state.writer.next = out;
    state.marks = mask;
    state.quote_open = quote_open;
}

}  // namespace

void translate_passage(State& state) {
    state.marks = 0;
    for (;;) {
        translate_run(state);
        const int value = read_char(state.reader);
        if (value < 0 || value == escape_char) {
            return;
        }
        if (mask_conflicts[state.marks]) [[unlikely]] {
            fail(state, mark_conflict(state.marks), static_cast<unsigned char>(value), state.marks);
            return;
        }
        if (state.marks != 0 && is_letter(value)) {
            const int row = combination_index[static_cast<unsigned>(value)][state.marks];
            if (row == no_combination) [[unlikely]] {
                fail(state, ErrorKind::invalid_combination, static_cast<unsigned char>(value),
                     state.marks);
                return;
            }
            write_text(state, CombinationTable[static_cast<std::size_t>(row)].text);
            state.marks = 0;
            continue;
        }
        const ByteEntry& entry = byte_entries[static_cast<unsigned>(value)];
        switch (entry.role) {
            case ByteRole::letter_text:
                write_text(state, entry.text);
                break;
            case ByteRole::key:
                run_key(state, KeyTable[static_cast<std::size_t>(entry.key_row)]);
                break;
            case ByteRole::copy:
                write_char(state, static_cast<unsigned char>(value));
                break;
        }
    }
}

}  // namespace polyref::engine
