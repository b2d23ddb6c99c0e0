// The passage kernel for processors with AVX-512 VBMI and VBMI2: 64 bytes at a time, the pending
// marks by a segmented scan, the doubled keys by carry arithmetic on bit masks, then each lane's
// text gathered as 8 bytes and a ninth, and the texts joined without their padding by byte
// compression.
#if defined(__x86_64__)

// GCC 12's own AVX-512 headers leave a register undefined on purpose and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

#define POLYREF_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2")))

namespace polyref::engine::kernels {

namespace {

constexpr std::ptrdiff_t chunk = 64;
// Each chunk may write this much before the room is checked again: packed texts, or (rarely)
// whole slots. Each store may reach up to output_slack bytes past that.
constexpr std::ptrdiff_t packed_chunk_output =
    chunk * static_cast<std::ptrdiff_t>(packed_text_size + 1);
constexpr std::ptrdiff_t wide_chunk_output =
    chunk * static_cast<std::ptrdiff_t>(longest_wide_slot_text);
static_assert(chunk <= output_slack && wide_slot_size <= output_slack);

struct Tables64 {
    __m512i flags_low, flags_high;  // KernelTables::flags, 128 bytes in two registers
    __m512i marks_low, marks_high;
    __m512i classes_low, classes_high;
    __m512i conflicts_low, conflicts_high;
    __m512i ninth_low, ninth_high;
    __m512i marks_fit_low, marks_fit_high;
    __m512i class_columns;
};

// Constant vectors that the loop reads from memory.
struct alignas(64) LoopConstants {
    std::array<std::array<std::uint8_t, chunk>, 8> flag_bits{};  // by bit number, in every byte
    // cppcheck-suppress unusedStructMember ; read in a template, which cppcheck does not follow
    std::array<std::uint8_t, chunk> all_ones{};
    std::array<std::uint8_t, chunk> below_top_bit{};  // 0x7f
    std::array<std::uint8_t, chunk> top_bit{};        // 0x80
    // The high bytes of the text indices.
    std::array<std::uint8_t, chunk> alternate_high{};
    std::array<std::uint8_t, chunk> second_key_high{};
    std::array<std::uint8_t, chunk> compose_texts_high{};
    // From the low and high index bytes of 16 lanes to their 32-bit indices: the bytes of
    // index_bytes are the low two of each.
    // cppcheck-suppress unusedStructMember ; read in a template
    std::array<std::array<std::uint8_t, chunk>, 4> index_from{};
    __mmask64 index_bytes = 0x3333333333333333ULL;
};

alignas(64) constexpr LoopConstants loop_constants = [] {
    LoopConstants result{};
    for (std::size_t bit = 0; bit != result.flag_bits.size(); ++bit) {
        result.flag_bits[bit].fill(static_cast<std::uint8_t>(1U << bit));
    }
    result.all_ones.fill(0xff);
    result.below_top_bit.fill(0x7f);
    result.top_bit.fill(0x80);
    result.alternate_high.fill(alternate_slots >> 8);
    result.second_key_high.fill(second_key_slots >> 8);
    result.compose_texts_high.fill(packed_compose_texts >> 8);
    for (std::size_t quarter = 0; quarter != result.index_from.size(); ++quarter) {
        for (std::size_t lane = 0; lane != 16; ++lane) {
            result.index_from[quarter][4 * lane] = static_cast<std::uint8_t>(16 * quarter + lane);
            result.index_from[quarter][4 * lane + 1] =
                static_cast<std::uint8_t>(chunk + 16 * quarter + lane);
        }
    }
    return result;
}();

// Hides the constants' values from the compiler, which would otherwise build each vector in the
// loop by a broadcast from a general register: a uop on the permutation port this kernel is bound
// by, where a load from memory takes none.
inline const LoopConstants& opaque_constants() {
    const LoopConstants* constants = &loop_constants;
    __asm__("" : "+r"(constants));
    return *constants;
}

POLYREF_AVX512 inline __m512i constant(const std::array<std::uint8_t, chunk>& bytes) {
    return _mm512_load_si512(bytes.data());
}

POLYREF_AVX512 inline __mmask64 has_flag(const LoopConstants& c, __m512i flags, ByteFlag flag) {
    return _mm512_test_epi8_mask(
        flags,
        constant(
            c.flag_bits[static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(flag)))]));
}

POLYREF_AVX512 inline __m512i load_table(const std::uint8_t* table) {
    return _mm512_loadu_si512(table);
}

// The lanes shifted up by `distance`, `fill` shifted in.
template <int distance>
POLYREF_AVX512 inline __m512i shift_up(__m512i value, __m512i fill = _mm512_setzero_si512()) {
    alignas(64) static constexpr auto indices = [] {
        std::array<std::uint8_t, 64> result{};
        for (int lane = 0; lane != 64; ++lane) {
            result[static_cast<std::size_t>(lane)] =
                static_cast<std::uint8_t>(lane >= distance ? lane - distance : 0);
        }
        return result;
    }();
    constexpr std::uint64_t kept = ~std::uint64_t{0} << distance;
    return _mm512_mask_permutexvar_epi8(fill, kept, _mm512_load_si512(indices.data()), value);
}

// One step of the segmented OR scan: each lane takes the marks of the lane `distance` below it
// unless a letter lies between them.
template <int distance>
POLYREF_AVX512 inline void scan_step(const LoopConstants& c, __m512i& pending, __m512i& open) {
    const __m512i shifted_pending = shift_up<distance>(pending);
    // Lanes below `distance` have nothing below them in the chunk: their segment stays open.
    const __m512i shifted_open = shift_up<distance>(open, constant(c.all_ones));
    pending = _mm512_ternarylogic_epi32(pending, open, shifted_pending, 0xf8);  // a | (b & c)
    open = _mm512_and_si512(open, shifted_open);
}

// Byte lookups in a 128-entry table; bytes from 128 on get 0.
POLYREF_AVX512 inline __m512i look_up(__m512i bytes, __mmask64 low_bytes, __m512i table_low,
                                      __m512i table_high) {
    return _mm512_maskz_permutex2var_epi8(low_bytes, table_low, bytes, table_high);
}

// The second keys of doubled pairs: `repeats` has bit i when byte i is a doubled key equal to
// byte i - 1. In each run of repeats the first, third, ... are second keys.
inline std::uint64_t second_keys(std::uint64_t repeats) {
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    const std::uint64_t starts = repeats & ~(repeats << 1);
    // Adding a run's start bit clears the run when the start is even.
    const std::uint64_t even_runs = repeats & ~(repeats + (starts & even));
    return (even_runs & even) | (repeats & ~even_runs & ~even);
}

struct ChunkLanes {
    __m512i bytes;
    __m512i classes;
    __m512i pending;  // marks pending before each byte
    std::uint64_t alternate;
    std::uint64_t second_keys;
    std::uint64_t composing;
};

// The packed-text index of each lane, as its low and high bytes (byte permutations move bytes,
// so the 16-bit index is built as two byte vectors and joined in gather_indices):
//   0x000 + byte    the byte's own text
//   0x100 + byte    its other text (a doubled pair's, medial sigma, the closing quotation mark)
//   0x200 + byte    a doubled pair's second key: the empty text
//   packed_compose_texts + class * 128 + pending marks   a letter with its marks
// The compose classes are small, so the composed index's low byte is (class & 1) << 7 | marks
// and its high byte packed_compose_texts / 256 + class / 2.
struct TextIndices {
    __m512i low;
    __m512i high;
};

POLYREF_AVX512 inline TextIndices text_indices(const LoopConstants& c, const ChunkLanes& lanes) {
    static_assert(alternate_slots == 0x100 && second_key_slots == 0x200 &&
                  packed_compose_texts % 0x100 == 0 && mark_masks == 0x80);
    // (class & 1) << 7 | pending; a word shift moves bits between the bytes, which the mask drops
    const __m512i composed_low = _mm512_ternarylogic_epi32(
        _mm512_slli_epi16(lanes.classes, 7), constant(c.top_bit), lanes.pending, 0xea);
    const __m512i composed_high = _mm512_add_epi8(
        _mm512_and_si512(_mm512_srli_epi16(lanes.classes, 1), constant(c.below_top_bit)),
        constant(c.compose_texts_high));
    __m512i high = _mm512_maskz_mov_epi8(lanes.alternate, constant(c.alternate_high));
    high = _mm512_mask_add_epi8(high, lanes.second_keys, high, constant(c.second_key_high));
    return {_mm512_mask_mov_epi8(lanes.bytes, lanes.composing, composed_low),
            _mm512_mask_mov_epi8(high, lanes.composing, composed_high)};
}

// Lanes 16 * quarter to 16 * quarter + 15 as 32-bit indices, for two gathers: index_from takes
// for each 32-bit lane its low byte from `low` and its second byte from `high`, index_bytes
// zeroes the top two.
template <int quarter>
POLYREF_AVX512 inline __m512i gather_indices(const LoopConstants& c, TextIndices indices) {
    return _mm512_maskz_permutex2var_epi8(c.index_bytes, indices.low,
                                          constant(c.index_from[quarter]), indices.high);
}

// The packed texts of lanes 16 * quarter to 16 * quarter + 15: each the first 8 bytes of the
// lane's text, zero-padded (zero bytes are dropped when the texts are joined).
template <int quarter>
POLYREF_AVX512 inline void gather_texts(const LoopConstants& c, TextIndices indices,
                                        std::uint64_t* packed) {
    const __m512i index = gather_indices<quarter>(c, indices);
    const auto* texts = reinterpret_cast<const long long*>(passage_tables.packed.data());
    _mm512_store_si512(packed + std::ptrdiff_t{16} * quarter,
                       _mm512_i32gather_epi64(_mm512_castsi512_si256(index), texts, 8));
    _mm512_store_si512(packed + std::ptrdiff_t{16} * quarter + 8,
                       _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(index, 1), texts, 8));
}

// The bytes that are not zero: a saturating add sets the top bit of every other byte, which the
// processor reads into a mask on another port than a byte comparison's.
POLYREF_AVX512 inline __mmask64 nonzero_bytes(const LoopConstants& c, __m512i value) {
    return _mm512_movepi8_mask(_mm512_adds_epu8(value, constant(c.below_top_bit)));
}

// The lanes' texts laid end to end, 9 bytes a lane (8 packed, then the ninth), make 9 registers.
// Register r holds lanes from the gathered groups r - 1 and r only; each of its bytes is picked
// from that pair of groups, or from the ninth bytes where its lane's ninth byte falls.
constexpr int joined_registers = static_cast<int>(packed_text_size) + 1;
static_assert(chunk == sizeof(__m512i));

// Read in templates only, which cppcheck does not follow.
struct JoinTables {
    // cppcheck-suppress unusedStructMember
    std::array<std::array<std::uint8_t, chunk>, joined_registers> from_groups{};
    // cppcheck-suppress unusedStructMember
    std::array<std::array<std::uint8_t, chunk>, joined_registers> from_ninth{};
    // cppcheck-suppress unusedStructMember
    std::array<std::array<std::uint8_t, chunk>, joined_registers> is_ninth{};  // 0xff or 0
};

constexpr int first_group(int r) {
    return r == 0 ? 0 : r - 1;
}
constexpr int second_group(int r) {
    return r == joined_registers - 1 ? r - 1 : r;
}

alignas(64) constexpr JoinTables join_tables = [] {
    constexpr int width = static_cast<int>(packed_text_size) + 1;
    JoinTables result{};
    for (int r = 0; r != joined_registers; ++r) {
        for (int at = 0; at != chunk; ++at) {
            const auto position = static_cast<int>(chunk * r + at);
            const int lane = position / width;
            const int place = position % width;
            const auto ri = static_cast<std::size_t>(r);
            const auto ai = static_cast<std::size_t>(at);
            result.from_ninth[ri][ai] = static_cast<std::uint8_t>(lane);
            if (place == width - 1) {
                result.is_ninth[ri][ai] = 0xff;
                continue;
            }
            const int in_group = 8 * (lane % 8) + place;
            result.from_groups[ri][ai] =
                static_cast<std::uint8_t>(lane / 8 == first_group(r) ? in_group : chunk + in_group);
        }
    }
    return result;
}();

// Appends joined register r: its texts without their zero bytes, and nothing of the stream
// from `limit` on.
template <int r, bool partial>
POLYREF_AVX512 inline unsigned char* store_joined(const LoopConstants& c, unsigned char* out,
                                                  const std::uint64_t* packed, __m512i ninth,
                                                  int limit) {
    const __m512i texts =
        _mm512_permutex2var_epi8(_mm512_load_si512(packed + std::ptrdiff_t{8} * first_group(r)),
                                 _mm512_load_si512(join_tables.from_groups[r].data()),
                                 _mm512_load_si512(packed + std::ptrdiff_t{8} * second_group(r)));
    const __m512i ninths =
        _mm512_permutexvar_epi8(_mm512_load_si512(join_tables.from_ninth[r].data()), ninth);
    const __m512i joined = _mm512_ternarylogic_epi32(  // is_ninth ? ninths : texts
        _mm512_load_si512(join_tables.is_ninth[r].data()), ninths, texts, 0xca);
    __mmask64 keep = nonzero_bytes(c, joined);
    if constexpr (partial) {
        // bzhi reads only the low 8 bits of its bit count
        keep &= _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min(limit - 64 * r, 64)));
    }
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, joined));
    return out + std::popcount(keep);
}

// Appends the texts of the first `count` lanes, joined without their zero bytes.
template <bool partial, int r = 0>
POLYREF_AVX512 inline unsigned char* store_texts(const LoopConstants& c, unsigned char* out,
                                                 const std::uint64_t* packed, __m512i ninth,
                                                 int count) {
    if constexpr (r == joined_registers) {
        return out;
    } else {
        const int limit = count * static_cast<int>(packed_text_size + 1);
        if (partial && 64 * r >= limit) {
            return out;
        }
        out = store_joined<r, partial>(c, out, packed, ninth, limit);
        return store_texts<partial, r + 1>(c, out, packed, ninth, count);
    }
}

// The texts of the first `count` lanes, one 32-byte store each: for a chunk with a text that
// cannot be packed.
inline unsigned char* store_wide_text(unsigned char* out, std::uint16_t index) {
    const WideSlot& text = passage_tables.wide_slots[passage_tables.packed_slots[index]];
    std::memcpy(out, text.bytes.data(), wide_slot_size);
    return out + static_cast<unsigned char>(text.bytes[wide_slot_size - 1]);
}

POLYREF_AVX512 inline unsigned char* store_wide_texts(unsigned char* out, TextIndices lanes,
                                                      int count) {
    alignas(64) std::array<std::uint8_t, chunk> low{};
    alignas(64) std::array<std::uint8_t, chunk> high{};
    _mm512_store_si512(low.data(), lanes.low);
    _mm512_store_si512(high.data(), lanes.high);
    std::array<std::uint16_t, chunk> indices{};
    for (std::size_t lane = 0; lane != chunk; ++lane) {
        indices[lane] = static_cast<std::uint16_t>(low[lane] | high[lane] << 8);
    }
    int lane = 0;
    for (; lane + 4 <= count; lane += 4) {
        out = store_wide_text(out, indices[lane]);
        out = store_wide_text(out, indices[lane + 1]);
        out = store_wide_text(out, indices[lane + 2]);
        out = store_wide_text(out, indices[lane + 3]);
    }
    for (; lane != count; ++lane) {
        out = store_wide_text(out, indices[lane]);
    }
    return out;
}

// The phases of one chunk, in the order the loop runs them.

// Phase 1, the bytes: each byte's facts from the 128-entry tables, held in two registers each
// and indexed by the byte's low seven bits (vpermi2b); bytes from 128 on get 0 (no flags, no
// marks: copied as they are). `flags` holds a ByteFlag per lane, `mark_bits` the Mark bits a
// mark key sets (0 for other bytes).
struct ChunkBytes {
    __m512i bytes;
    __m512i next;  // the byte after each, for sigma and the doubled keys
    __m512i flags;
    __m512i mark_bits;
    __m512i next_flags;
    __mmask64 low;  // bytes below 128
    __mmask64 letters;
};

POLYREF_AVX512 inline ChunkBytes read_chunk(const Tables64& t, const LoopConstants& c,
                                            const unsigned char* in) {
    ChunkBytes chunk_bytes{};
    chunk_bytes.bytes = _mm512_loadu_si512(in);
    chunk_bytes.next = _mm512_loadu_si512(in + 1);
    chunk_bytes.low = ~_mm512_movepi8_mask(chunk_bytes.bytes);
    const __mmask64 next_low = ~_mm512_movepi8_mask(chunk_bytes.next);
    chunk_bytes.flags = look_up(chunk_bytes.bytes, chunk_bytes.low, t.flags_low, t.flags_high);
    chunk_bytes.mark_bits = look_up(chunk_bytes.bytes, chunk_bytes.low, t.marks_low, t.marks_high);
    chunk_bytes.next_flags = look_up(chunk_bytes.next, next_low, t.flags_low, t.flags_high);
    chunk_bytes.letters = has_flag(c, chunk_bytes.flags, letter);
    return chunk_bytes;
}

// Phase 2, the pending marks: in each lane the OR of the Mark bits typed since the last letter
// (a segmented OR scan, each letter starting a new segment), the marks carried from the chunk
// before reaching every lane before the first letter.
struct PendingMarks {
    __m512i after;   // pending after each byte: the last lane's go on to the next chunk
    __m512i before;  // pending before each byte: what a letter takes, what a conflict is read from
};

POLYREF_AVX512 inline PendingMarks pending_marks(const LoopConstants& c,
                                                 const ChunkBytes& chunk_bytes, unsigned marks) {
    const std::uint64_t letters = chunk_bytes.letters;
    __m512i pending = chunk_bytes.mark_bits;
    __m512i open = _mm512_movm_epi8(~letters);  // 0xff where no letter has closed the segment
    scan_step<1>(c, pending, open);
    scan_step<2>(c, pending, open);
    scan_step<4>(c, pending, open);
    // Marks travel 8 lanes that way, enough unless a mark has no letter in the 8 bytes after it
    // (marks stand before their letter): only then is the scan carried on.
    std::uint64_t letter_ahead = letters >> 1;
    letter_ahead |= letter_ahead >> 1;
    letter_ahead |= letter_ahead >> 2;
    letter_ahead |= letter_ahead >> 4;
    const std::uint64_t far_marks =
        nonzero_bytes(c, chunk_bytes.mark_bits) & ~letter_ahead & (~std::uint64_t{0} >> 8);
    if (far_marks != 0) [[unlikely]] {
        scan_step<8>(c, pending, open);
        scan_step<16>(c, pending, open);
        scan_step<32>(c, pending, open);
    }
    const __m512i carried = _mm512_set1_epi8(static_cast<char>(marks));
    const std::uint64_t before_first_letter = (letters & (0 - letters)) - 1;
    pending =
        _mm512_mask_blend_epi8(before_first_letter, pending, _mm512_or_si512(pending, carried));
    return {pending, _mm512_mask_mov_epi8(shift_up<1>(pending), 1, carried)};
}

// Phase 3, the keys whose text depends on a neighbour or a state, as lane masks (bit i for
// byte i): doubled keys, sigma before a byte that keeps it medial, quotation marks.
struct KeyLanes {
    std::uint64_t seconds;      // second keys of doubled pairs: write nothing
    std::uint64_t pair_starts;  // first keys of doubled pairs: write the pair's text
    std::uint64_t medial;       // sigma written medial
    std::uint64_t quotes;
    std::uint64_t closing;  // quotation marks that close
};

POLYREF_AVX512 inline KeyLanes key_lanes(const LoopConstants& c, const ChunkBytes& chunk_bytes,
                                         unsigned quote_open) {
    KeyLanes keys{};
    const __mmask64 doubled = has_flag(c, chunk_bytes.flags, doubled_key);
    const __mmask64 pairs_next =
        doubled & _mm512_cmpeq_epi8_mask(chunk_bytes.bytes, chunk_bytes.next);
    keys.seconds = second_keys(pairs_next << 1);
    keys.pair_starts = pairs_next & ~keys.seconds;
    keys.medial =
        has_flag(c, chunk_bytes.flags, sigma) & has_flag(c, chunk_bytes.next_flags, keeps_medial);
    // Quotation marks alternate: a prefix XOR gives the state before each one.
    keys.quotes = has_flag(c, chunk_bytes.flags, quotation_mark);
    std::uint64_t quote_parity = keys.quotes;
    for (unsigned distance = 1; distance != chunk; distance *= 2) {
        quote_parity ^= quote_parity << distance;
    }
    const std::uint64_t quotes_before = quote_parity ^ keys.quotes;
    keys.closing = keys.quotes & (quote_open != 0 ? ~quotes_before : quotes_before);
    return keys;
}

// Phase 4, where the chunk stops: the first lane the general loop must take (a stop byte, a mark
// conflict, a letter that cannot take its marks); the letters that take marks; each byte's
// compose class.
struct ChunkStops {
    __m512i classes;
    __mmask64 composing;  // letters with marks pending
    int count;            // lanes written by this kernel: 64 when nothing stops
};

POLYREF_AVX512 inline ChunkStops chunk_stops(const Tables64& t, const LoopConstants& c,
                                             const ChunkBytes& chunk_bytes, __m512i before,
                                             std::uint64_t seconds) {
    // conflicts: 1 for a set of marks (a byte < 128) that breaks a rule.
    const __m512i conflict_flags =
        _mm512_permutex2var_epi8(t.conflicts_low, before, t.conflicts_high);
    const __mmask64 conflicted = _mm512_test_epi8_mask(conflict_flags, conflict_flags);
    ChunkStops stops_at{};
    stops_at.composing = chunk_bytes.letters & _mm512_test_epi8_mask(before, before);
    // A letter that cannot take its marks stops too, found by its class, not by its text:
    // marks_fit has, for each set of marks, one bit per class column that takes it.
    stops_at.classes = look_up(chunk_bytes.bytes, chunk_bytes.low, t.classes_low, t.classes_high);
    const __mmask64 marks_fit =
        _mm512_test_epi8_mask(_mm512_permutex2var_epi8(t.marks_fit_low, before, t.marks_fit_high),
                              _mm512_permutexvar_epi8(stops_at.classes, t.class_columns));
    // A second key never stops: its pair was taken whole.
    const __mmask64 stopped = ((has_flag(c, chunk_bytes.flags, stops) | conflicted) & ~seconds) |
                              (stops_at.composing & ~marks_fit);
    stops_at.count = std::countr_zero(stopped);
    return stops_at;
}

// Phase 5, the texts of the first `count` lanes: each lane's text index (text_indices), its text
// gathered as 8 bytes, 8 lanes a gather, plus the ninth byte of a byte's own text; the texts
// joined without their zero padding. Returns nullptr, writing nothing, when the chunk has a text
// too wide to pack and the output has no room for the slower way.
POLYREF_AVX512 inline unsigned char* write_texts(const Tables64& t, const LoopConstants& c,
                                                 const PassageRun& run, unsigned char* out,
                                                 const ChunkBytes& chunk_bytes,
                                                 const ChunkLanes& lanes, int count) {
    const TextIndices indices = text_indices(c, lanes);
    alignas(64) std::array<std::uint64_t, chunk> packed{};
    gather_texts<0>(c, indices, packed.data());
    gather_texts<1>(c, indices, packed.data());
    gather_texts<2>(c, indices, packed.data());
    gather_texts<3>(c, indices, packed.data());
    const std::uint64_t done = count == chunk ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    // The ninth bytes belong to a byte's own text only.
    const __m512i ninth = _mm512_maskz_mov_epi8(
        done & ~(lanes.composing | lanes.alternate | lanes.second_keys),
        look_up(chunk_bytes.bytes, chunk_bytes.low, t.ninth_low, t.ninth_high));
    const __mmask64 wide = has_flag(c, chunk_bytes.flags, wide_text);
    if ((wide & done) == 0) [[likely]] {
        return count == chunk ? store_texts<false>(c, out, packed.data(), ninth, count)
                              : store_texts<true>(c, out, packed.data(), ninth, count);
    }
    if (run.out_end - out >= wide_chunk_output) {
        return store_wide_texts(out, indices, count);
    }
    return nullptr;
}

// The byte `lane` of a vector of pending marks.
POLYREF_AVX512 inline unsigned lane_marks(__m512i pending, int lane) {
    alignas(64) std::array<std::uint8_t, chunk> bytes{};
    _mm512_store_si512(bytes.data(), pending);
    return bytes[static_cast<std::size_t>(lane)];
}

}  // namespace

POLYREF_AVX512 void translate_run_avx512(PassageRun& run) {
    const KernelTables& tables = passage_tables;
    const Tables64 t{
        load_table(tables.flags.data()),         load_table(tables.flags.data() + 64),
        load_table(tables.marks.data()),         load_table(tables.marks.data() + 64),
        load_table(tables.classes.data()),       load_table(tables.classes.data() + 64),
        load_table(tables.conflicts.data()),     load_table(tables.conflicts.data() + 64),
        load_table(tables.ninth.data()),         load_table(tables.ninth.data() + 64),
        load_table(tables.marks_fit.data()),     load_table(tables.marks_fit.data() + 64),
        load_table(tables.class_columns.data()),
    };
    const LoopConstants& c = opaque_constants();
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    unsigned marks = run.marks;
    unsigned quote_open = run.quote_open;

    // A chunk needs the byte after it (sigma and the doubled keys look at it).
    while (run.in_end - in > chunk && run.out_end - out >= packed_chunk_output) {
        const ChunkBytes chunk_bytes = read_chunk(t, c, in);
        const PendingMarks pending = pending_marks(c, chunk_bytes, marks);
        const KeyLanes keys = key_lanes(c, chunk_bytes, quote_open);
        const ChunkStops stops_at = chunk_stops(t, c, chunk_bytes, pending.before, keys.seconds);
        const int count = stops_at.count;
        const ChunkLanes lanes{chunk_bytes.bytes, stops_at.classes,
                               pending.before,    keys.pair_starts | keys.medial | keys.closing,
                               keys.seconds,      stops_at.composing};
        unsigned char* const written = write_texts(t, c, run, out, chunk_bytes, lanes, count);
        if (written == nullptr) {
            break;  // nothing of this chunk is written yet
        }
        out = written;

        // Phase 6, the state after the lanes written.
        const std::uint64_t done =
            count == chunk ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        quote_open ^= static_cast<unsigned>(std::popcount(keys.quotes & done)) & 1U;
        count_line_feeds(run, in, has_flag(c, chunk_bytes.flags, line_feed) & done);
        if (count != chunk) {
            stop_run(run, in + count, out, lane_marks(pending.before, count), quote_open);
            return;
        }
        marks = lane_marks(pending.after, chunk - 1);
        // A pair that ends the chunk takes its second key along.
        in += chunk + static_cast<std::ptrdiff_t>((keys.pair_starts >> (chunk - 1)) & 1U);
    }
    // The rest of the block, or of the output room, byte by byte.
    stop_run(run, in, out, marks, quote_open);
    translate_run_scalar(run);
}

}  // namespace polyref::engine::kernels

#endif
