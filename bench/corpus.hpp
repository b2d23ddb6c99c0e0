// Deterministic test documents for the benchmarks: the same kind, size and PRNG start value always
// give the same bytes, on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polyref_bench {

enum class CorpusKind {
    plain,  // English-like HTML, LF line ends, not one escape character
    greek,  // HTML pages whose text is mostly Greek passages with realistic marks
    dense,  // nearly all passage text: every vowel marked, doubled keys everywhere
};

std::optional<CorpusKind> parse_corpus_kind(std::string_view name);
std::string_view corpus_kind_name(CorpusKind kind);

inline constexpr std::uint64_t default_prng_start = 0x243f6a8885a308d3ULL;

// xorshift64*: fixed arithmetic, so the output never depends on the standard library's
// distributions, whose results differ between implementations.
class Prng {
  public:
    explicit Prng(std::uint64_t start) : state_(start == 0 ? 1 : start) {}

    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dULL;
    }

    // Uniform enough in [0, bound) for bounds far below 2^32.
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
    }

    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return low + below(high - low + 1);
    }

    bool chance(std::uint32_t percent) { return below(100) < percent; }

    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }

  private:
    std::uint64_t state_;
};

// Produces a document one block (a paragraph or so) at a time, so that large files can be
// written in pieces without holding them whole.
class CorpusGenerator {
  public:
    CorpusGenerator(CorpusKind kind, std::uint64_t prng_start);

    // Appends the next block, always ending with a line feed.
    void append_block(std::string& out);

  private:
    void append_plain_block(std::string& out);
    void append_greek_block(std::string& out);
    void append_dense_block(std::string& out);

    void english_words(std::string& out, std::uint32_t count, bool with_markup);
    void greek_words(std::string& out, std::uint32_t count);
    void greek_word(std::string& out);
    void synthetic_greek_word(std::string& out);
    void marked_vowel(std::string& out, char letter, bool word_start, bool shuffled);
    void dense_token(std::string& out);
    void put_text(std::string& out, std::string_view text);
    void break_line_if_long(std::string& out, std::size_t width);

    CorpusKind kind_;
    Prng prng_;
    std::size_t line_start_ = 0;  // offset in `out` where the current line began
    std::string scratch_;
};

// A whole document of exactly `size` bytes (the last block is cut; an open passage or marks left
// pending at the end of the input are not errors).
std::string make_corpus(CorpusKind kind, std::size_t size,
                        std::uint64_t prng_start = default_prng_start);

// Rewrites documents for a Beta Code converter (marks after the small letter, `*` and the marks
// before a capital, xi `c`, chi `x`), so that both converters can be timed on the same words.
// Each passage opens with `$` and closes with `&`, the Greek and Latin mode switches of Beta
// Code; text outside the passages is copied. Pieces may be given one after the other as long as
// none ends inside a pair of keys (the generator's blocks end with a line feed).
class BetaCodeTwin {
  public:
    void append(std::string_view document, std::string& out);

  private:
    void append_letter(char letter, std::string& out);

    bool in_passage_ = false;
    unsigned marks_ = 0;  // MarkMask bits typed before the next letter
};

// Whether `text`, read as passage content, passes every mark check and leaves no mark pending.
bool passage_marks_valid(std::string_view text);

}  // namespace polyref_bench
