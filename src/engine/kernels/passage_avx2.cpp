// The passage kernel for processors with AVX2: 32 bytes at a time, the same steps as the AVX-512
// kernel with the tools AVX2 has (table lookups by nibble, shifts across the two halves), the
// composed letters looked up one by one, then one fixed-width store per byte.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernels/line_feeds.hpp"
#include "engine/kernels/passage_kernels.hpp"
#include "engine/kernels/passage_tables.hpp"

#define POLYREF_AVX2 __attribute__((target("avx2")))

namespace polyref::engine::kernels {

namespace {

constexpr std::ptrdiff_t chunk = 32;
constexpr std::ptrdiff_t chunk_output = chunk * static_cast<std::ptrdiff_t>(longest_wide_slot_text);

// A 128-entry byte table as eight 16-entry rows, each twice (once per 128-bit half), for
// vpshufb. Bytes from 128 on find nothing.
using NibbleTable = std::array<std::uint8_t, std::size_t{8} * 32>;

constexpr NibbleTable nibble_table(const std::array<std::uint8_t, 128>& table) {
    NibbleTable rows{};
    for (std::size_t row = 0; row != 8; ++row) {
        for (std::size_t column = 0; column != 16; ++column) {
            rows[row * 32 + column] = table[row * 16 + column];
            rows[row * 32 + 16 + column] = table[row * 16 + column];
        }
    }
    return rows;
}

alignas(32) constexpr NibbleTable flag_rows = nibble_table(passage_tables.flags);
alignas(32) constexpr NibbleTable mark_rows = nibble_table(passage_tables.marks);
alignas(32) constexpr NibbleTable class_rows = nibble_table(passage_tables.classes);

// Which row of a nibble table each byte reads: one lane mask per row.
struct RowMasks {
    __m256i rows[8];  // NOLINT(*-avoid-c-arrays): std::array drops the vector type's alignment
};

POLYREF_AVX2 inline RowMasks row_masks(__m256i bytes) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f));
    RowMasks masks{};
    for (int row = 0; row != 8; ++row) {
        masks.rows[row] = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(row)));
    }
    return masks;
}

POLYREF_AVX2 inline __m256i look_up(__m256i bytes, const RowMasks& masks,
                                    const NibbleTable& table) {
    __m256i result = _mm256_setzero_si256();
    for (std::size_t row = 0; row != 8; ++row) {
        const __m256i entries =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(table.data() + 32 * row));
        result = _mm256_or_si256(
            result, _mm256_and_si256(_mm256_shuffle_epi8(entries, bytes), masks.rows[row]));
    }
    return result;
}

// The lanes shifted up by `distance` (1 to 16), `fill` shifted in.
template <int distance>
POLYREF_AVX2 inline __m256i shift_up(__m256i value, __m256i fill) {
    // Low half: the fill; high half: the value's low half.
    const __m256i below = _mm256_permute2x128_si256(value, fill, 0x02);
    if constexpr (distance == 16) {
        return below;
    } else {
        return _mm256_alignr_epi8(value, below, 16 - distance);
    }
}

template <int distance>
POLYREF_AVX2 inline void scan_step(__m256i& pending, __m256i& open) {
    const __m256i shifted_pending = shift_up<distance>(pending, _mm256_setzero_si256());
    const __m256i shifted_open = shift_up<distance>(open, _mm256_set1_epi8(-1));
    pending = _mm256_or_si256(pending, _mm256_and_si256(open, shifted_pending));
    open = _mm256_and_si256(open, shifted_open);
}

// The lanes whose byte has `flag`, as bits.
POLYREF_AVX2 inline std::uint32_t lanes_with(__m256i flags, std::uint8_t flag) {
    const __m256i hit =
        _mm256_cmpeq_epi8(_mm256_and_si256(flags, _mm256_set1_epi8(static_cast<char>(flag))),
                          _mm256_set1_epi8(static_cast<char>(flag)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

// The conflict table (mask_conflicts) as this kernel tests it, without a 128-entry lookup: two
// groups of marks of which no two go together (the breathings, a pair; the accents), and the
// most marks that go together. Derived from the table and checked against every entry of it.
struct ConflictRule {
    unsigned pair;   // two marks that conflict, and only with each other
    unsigned group;  // marks of which any two conflict
    int most_marks;  // a set of more marks conflicts
};

constexpr ConflictRule make_conflict_rule() {
    // The marks each single mark conflicts with, itself included: one group per mark.
    std::array<unsigned, 7> groups{};
    for (unsigned first = 0; first != groups.size(); ++first) {
        groups[first] = 1U << first;
        for (unsigned second = 0; second != groups.size(); ++second) {
            if (mask_conflicts[(1U << first) | (1U << second)]) {
                groups[first] |= 1U << second;
            }
        }
    }
    ConflictRule rule{};
    for (const unsigned group : groups) {
        if (std::popcount(group) == 2) {
            rule.pair = group;
        } else if (std::popcount(group) > 2) {
            rule.group = group;
        }
    }
    for (unsigned marks = 0; marks != mark_masks; ++marks) {
        if (!mask_conflicts[marks]) {
            rule.most_marks = std::max(rule.most_marks, std::popcount(marks));
        }
    }
    return rule;
}

inline constexpr ConflictRule conflict_rule = make_conflict_rule();

static_assert(
    [] {
        for (unsigned marks = 0; marks != mark_masks; ++marks) {
            // As conflicting() tests it: the pair by equality.
            const bool conflicts = (marks & conflict_rule.pair) == conflict_rule.pair ||
                                   std::popcount(marks & conflict_rule.group) > 1 ||
                                   std::popcount(marks) > conflict_rule.most_marks;
            if (conflicts != mask_conflicts[marks]) {
                return false;
            }
        }
        return conflict_rule.most_marks < 7;
    }(),
    "the conflict table is no longer two groups and a count: test it by lookup");

// The lanes whose pending marks break a rule (conflict_rule).
POLYREF_AVX2 inline std::uint32_t conflicting(__m256i marks) {
    const auto pair_bits = static_cast<char>(conflict_rule.pair);
    const auto group_bits = static_cast<char>(conflict_rule.group);
    const __m256i pair = _mm256_and_si256(marks, _mm256_set1_epi8(pair_bits));
    const __m256i both_of_pair = _mm256_cmpeq_epi8(pair, _mm256_set1_epi8(pair_bits));
    const __m256i group = _mm256_and_si256(marks, _mm256_set1_epi8(group_bits));
    const __m256i two_of_group = _mm256_xor_si256(  // clearing the lowest bit leaves one
        _mm256_cmpeq_epi8(_mm256_and_si256(group, _mm256_sub_epi8(group, _mm256_set1_epi8(1))),
                          _mm256_setzero_si256()),
        _mm256_set1_epi8(-1));
    const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                            2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_and_si256(marks, _mm256_set1_epi8(0x0f));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(marks, 4), _mm256_set1_epi8(0x0f));
    const __m256i count =
        _mm256_add_epi8(_mm256_shuffle_epi8(counts, low), _mm256_shuffle_epi8(counts, high));
    const __m256i too_many =
        _mm256_cmpgt_epi8(count, _mm256_set1_epi8(static_cast<char>(conflict_rule.most_marks)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_or_si256(both_of_pair, two_of_group), too_many)));
}

// 16 lanes of 16 bits: all ones where `bits` has the lane's bit.
POLYREF_AVX2 inline __m256i spread(std::uint32_t bits) {
    const __m256i lane_bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                                4096, 8192, 16384, -32768);
    const __m256i all = _mm256_set1_epi16(static_cast<short>(bits & 0xffffU));
    return _mm256_cmpeq_epi16(_mm256_and_si256(all, lane_bits), lane_bits);
}

inline std::uint32_t second_keys(std::uint32_t repeats) {
    constexpr std::uint32_t even = 0x55555555U;
    const std::uint32_t starts = repeats & ~(repeats << 1);
    const std::uint32_t even_runs = repeats & ~(repeats + (starts & even));
    return (even_runs & even) | (repeats & ~even_runs & ~even);
}

inline unsigned char* store_slot(unsigned char* out, std::uint16_t slot) {
    const auto* text = passage_tables.wide_slots[slot].bytes.data();
    std::memcpy(out, text, wide_slot_size);
    return out + static_cast<unsigned char>(text[wide_slot_size - 1]);
}

}  // namespace

POLYREF_AVX2 void translate_run_avx2(PassageRun& run) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    unsigned marks = run.marks;
    unsigned quote_open = run.quote_open;
    alignas(32) std::array<std::uint16_t, chunk> slots{};
    alignas(32) std::array<std::uint8_t, chunk> pending_bytes{};
    alignas(32) std::array<std::uint8_t, chunk> class_bytes{};

    while (run.in_end - in > chunk && run.out_end - out >= chunk_output) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
        const RowMasks rows = row_masks(bytes);
        const __m256i flags = look_up(bytes, rows, flag_rows);
        const __m256i mark_bits = look_up(bytes, rows, mark_rows);
        const __m256i next_flags = look_up(next, row_masks(next), flag_rows);

        const std::uint32_t letters = lanes_with(flags, letter);
        __m256i pending = mark_bits;
        __m256i open = _mm256_cmpeq_epi8(_mm256_and_si256(flags, _mm256_set1_epi8(letter)),
                                         _mm256_setzero_si256());
        scan_step<1>(pending, open);
        scan_step<2>(pending, open);
        scan_step<4>(pending, open);
        scan_step<8>(pending, open);
        scan_step<16>(pending, open);
        const __m256i carried = _mm256_set1_epi8(static_cast<char>(marks));
        pending = _mm256_or_si256(pending, _mm256_and_si256(open, carried));
        const __m256i before = shift_up<1>(pending, carried);
        const std::uint32_t nonzero = ~static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(before, _mm256_setzero_si256())));
        const std::uint32_t composing = letters & nonzero;

        const std::uint32_t pairs_next =
            lanes_with(flags, doubled_key) &
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, next)));
        const std::uint32_t seconds = second_keys(pairs_next << 1);
        const std::uint32_t pair_starts = pairs_next & ~seconds;
        const std::uint32_t medial =
            lanes_with(flags, sigma) & lanes_with(next_flags, keeps_medial);
        const std::uint32_t quotes = lanes_with(flags, quotation_mark);
        std::uint32_t quote_parity = quotes;
        for (unsigned distance = 1; distance != chunk; distance *= 2) {
            quote_parity ^= quote_parity << distance;
        }
        const std::uint32_t quotes_before = quote_parity ^ quotes;
        const std::uint32_t closing = quotes & (quote_open != 0 ? ~quotes_before : quotes_before);
        const std::uint32_t line_feeds = lanes_with(flags, line_feed);
        std::uint32_t stopped = (lanes_with(flags, stops) | conflicting(before)) & ~seconds;

        // Slot numbers of the 32 lanes, 16 at a time, then the composed letters one by one.
        const std::uint32_t alternate = pair_starts | medial | closing;
        for (int half = 0; half != 2; ++half) {
            const auto shift = static_cast<unsigned>(16 * half);
            const __m256i own = _mm256_cvtepu8_epi16(
                half == 0 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1));
            __m256i slot = _mm256_add_epi16(
                own, _mm256_and_si256(spread(alternate >> shift),
                                      _mm256_set1_epi16(static_cast<short>(alternate_slots))));
            slot = _mm256_add_epi16(
                slot, _mm256_and_si256(spread(seconds >> shift),
                                       _mm256_set1_epi16(static_cast<short>(second_key_slots))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(slots.data() + std::ptrdiff_t{16} * half),
                               slot);
        }
        if (composing != 0) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(pending_bytes.data()), before);
            _mm256_store_si256(reinterpret_cast<__m256i*>(class_bytes.data()),
                               look_up(bytes, rows, class_rows));
            for (std::uint32_t lanes = composing; lanes != 0; lanes &= lanes - 1) {
                const auto lane = static_cast<std::size_t>(std::countr_zero(lanes));
                const std::uint32_t slot =
                    passage_tables
                        .compose_slots[class_bytes[lane] * mark_masks + pending_bytes[lane]];
                stopped |= slot >= stop_slot ? std::uint32_t{1} << lane : 0U;
                slots[lane] = static_cast<std::uint16_t>(slot);
            }
        }

        const int count = std::countr_zero(stopped | (std::uint64_t{1} << chunk));
        int lane = 0;
        for (; lane + 4 <= count; lane += 4) {
            out = store_slot(out, slots[static_cast<std::size_t>(lane)]);
            out = store_slot(out, slots[static_cast<std::size_t>(lane) + 1]);
            out = store_slot(out, slots[static_cast<std::size_t>(lane) + 2]);
            out = store_slot(out, slots[static_cast<std::size_t>(lane) + 3]);
        }
        for (; lane != count; ++lane) {
            out = store_slot(out, slots[static_cast<std::size_t>(lane)]);
        }
        const std::uint32_t done =
            count == chunk ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
        quote_open ^= static_cast<unsigned>(std::popcount(quotes & done)) & 1U;
        count_line_feeds(run, in, line_feeds & done);
        if (count != chunk) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(pending_bytes.data()), before);
            stop_run(run, in + count, out, pending_bytes[static_cast<std::size_t>(count)],
                     quote_open);
            return;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(pending_bytes.data()), pending);
        marks = pending_bytes[chunk - 1];
        in += chunk + static_cast<std::ptrdiff_t>((pair_starts >> (chunk - 1)) & 1U);
    }
    stop_run(run, in, out, marks, quote_open);
    translate_run_scalar(run);
}

}  // namespace polyref::engine::kernels

#endif
