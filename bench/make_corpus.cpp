// make_corpus [--beta-code] KIND SIZE OUTPUT [PRNG_START]
//
// Writes SIZE bytes of generated input of the given KIND (plain, greek or dense) to OUTPUT.
// SIZE takes an optional K, M or G suffix (binary multiples). The same arguments always give the
// same file. With --beta-code it writes the Beta Code twin of that same document instead (the
// same words, for timing a Beta Code converter; its size differs a little).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "corpus.hpp"

namespace {

bool parse_size(std::string_view text, std::uint64_t& size) {
    if (text.empty()) {
        return false;
    }
    std::uint64_t multiplier = 1;
    switch (text.back()) {
        case 'K':
        case 'k':
            multiplier = 1ULL << 10;
            break;
        case 'M':
        case 'm':
            multiplier = 1ULL << 20;
            break;
        case 'G':
        case 'g':
            multiplier = 1ULL << 30;
            break;
        default:
            break;
    }
    if (multiplier != 1) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    size = value * multiplier;
    return true;
}

int usage() {
    std::fputs(
        "usage: make_corpus [--beta-code] plain|greek|dense SIZE[K|M|G] OUTPUT [PRNG_START]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool beta_code = argc > 1 && std::string_view(argv[1]) == "--beta-code";
    if (beta_code) {
        --argc;
        ++argv;
    }
    if (argc != 4 && argc != 5) {
        return usage();
    }
    const auto kind = polyref_bench::parse_corpus_kind(argv[1]);
    std::uint64_t size = 0;
    if (!kind || !parse_size(argv[2], size)) {
        return usage();
    }
    std::uint64_t prng_start = polyref_bench::default_prng_start;
    if (argc == 5) {
        char* end = nullptr;
        prng_start = std::strtoull(argv[4], &end, 0);
        if (end == argv[4] || *end != '\0') {
            return usage();
        }
    }

    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_corpus: cannot create %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    try {
        polyref_bench::CorpusGenerator generator(*kind, prng_start);
        // Written in pieces, so that a 256 MiB file needs a few MiB of memory.
        constexpr std::size_t piece_size = 4U << 20;
        std::string piece;
        piece.reserve(piece_size + (256U << 10));
        polyref_bench::BetaCodeTwin twin;
        std::string twin_piece;
        std::uint64_t left = size;
        while (left > 0) {
            piece.clear();
            // Only as much as is left: a small page costs microseconds, not a whole piece.
            const std::size_t wanted =
                left < piece_size ? static_cast<std::size_t>(left) : piece_size;
            while (piece.size() < wanted) {
                generator.append_block(piece);
            }
            const std::size_t count =
                left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
            std::string_view written(piece.data(), count);
            if (beta_code) {
                twin_piece.clear();
                twin.append(written, twin_piece);
                written = twin_piece;
            }
            if (std::fwrite(written.data(), 1, written.size(), file) != written.size()) {
                std::fprintf(stderr, "make_corpus: cannot write %s\n", argv[3]);
                std::fclose(file);
                return 1;
            }
            left -= count;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_corpus: %s\n", error.what());
        std::fclose(file);
        return 1;
    }
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
