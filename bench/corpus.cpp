#include "corpus.hpp"

#include <array>
#include <bit>
#include <stdexcept>
#include <utility>

#include "engine/rules/combination_table.hpp"

namespace polyref_bench {

namespace {

constexpr std::size_t line_width = 78;

const std::vector<std::string_view> english_vocabulary = {
    "the",         "of",         "and",      "a",          "to",        "in",       "is",
    "that",        "it",         "was",      "for",        "on",        "are",      "as",
    "with",        "his",        "they",     "at",         "be",        "this",     "from",
    "have",        "or",         "by",       "one",        "had",       "not",      "but",
    "what",        "all",        "were",     "when",       "we",        "there",    "can",
    "an",          "your",       "which",    "their",      "said",      "if",       "each",
    "poem",        "line",       "verse",    "hero",       "ship",      "island",   "sea",
    "wine",        "dark",       "goddess",  "father",     "son",       "house",    "suitors",
    "journey",     "return",     "home",     "city",       "walls",     "war",      "gods",
    "translation", "commentary", "reading",  "manuscript", "edition",   "scholar",  "meaning",
    "word",        "phrase",     "epithet",  "formula",    "hexameter", "metre",    "accent",
    "breathing",   "ancient",    "modern",   "careful",    "famous",    "long",     "short",
    "first",       "second",     "book",     "chapter",    "note",      "page",     "later",
    "readers",     "often",      "usually",  "perhaps",    "however",   "because",  "through",
    "between",     "against",    "without",  "whose",      "wandered",  "suffered", "learned",
    "remembered",  "sailed",     "returned", "spoke",      "answered",  "asked",    "told",
};

const std::vector<std::string_view> heading_vocabulary = {
    "Notes", "Commentary", "The proem", "Sources", "Further reading",
    "Metre", "Vocabulary", "Book one",  "Scholia", "Textual notes",
};

// Real phrases, typed as authors type them: marks in front of their letter, `'` for elision,
// `;` for the raised point. Each is checked when the generator starts.
const std::vector<std::string_view> greek_vocabulary = {
    ">/andra",     "moi",         ">/ennepe",    "Mo^usa",
    "pol/utropon", "<\\os",       "m/ala",       "poll\\a",
    "pl/agcqh",    ">epe\\i",     "Tro/ihs",     "<ier\\on",
    "ptol/ieqron", ">/eperse",    "poll^wn",     "d'",
    ">anqr/wpwn",  ">/iden",      ">/astea",     "ka\\i",
    "n/oon",       ">/egnw",      "</o",         "g'",
    ">en",         "p/ont|w",     "p/aqen",      ">/algea",
    "<\\on",       "kat\\a",      "qum/on",      ">arn/umenos",
    "</hn",        "te",          "yuc\\hn",     "n/oston",
    "<eta/irwn",   "M^hnin",      ">/aeide",     "qe\\a",
    "Phlh=i/adew", ">Acil^hos",   "o>ulom/enhn", "<\\h",
    "mur/i'",      ">Acaio^is",   ">/alge'",     ">/eqhke",
    "poll\\as",    "yuc\\as",     "pro=/iayen",  "<hr/wwn",
    "a>ut\\ous",   "<el/wria",    "te^uce",      "k/unessin",
    "o>iwno^isi",  "Di\\os",      "d'",          ">etele/ieto",
    "boul/h",      ">en >arc^|h", ">^hn",        "<o",
    "l/ogos",      "pr\\os",      "t\\on",       "qe/on",
    "qe\\os",      "gn^wqi",      "saut/on",     "p/anta",
    "<re^i",       "Swkr/aths",   ">Aqhna^ioi",  "<Ell/hnwn",
    "Ze\\us",      ">/Olumpos",   "</Omhros",    ">Odusse/us",
    "d/e",         "d\\e",        "g\\ar",       "m\\en",
    "o>uk",        "o>u",         "t\\hn",       "t^wn",
    "to^u",        "t^hs",        "t^|h",        "t^|w",
    "<od^|w",      "a>ut^|w",     ">|Wid/h",     "pra=/us",
    ">a=/idios",   ">A=/idhs",    ">Atre=/idhs", ">antiq/e|w",
    ">Odus^h=i",   "q/alatta",    "</hlios",     "sof/ia",
    ">arc/h",      "yuc/h",       "k/osmos",     "p/olis",
    "d^hmos",      "n/omos",      "f/usis",      ">aret/h",
    "d/oxa",       "<hm/era",     "n/ux",        ">/erws",
    "q/anatos",    "b/ios",       "z|^wa",       "t\\a",
    "<up\\er",     ">ep\\i",      "mer/os",      "<ol/ow",
    "o>/ikade",    "o>/inopa",    "p/onton",     "<rodod/aktulos",
    ">H/ws",       "glauk^wpis",  ">Aqhn/h",     "Phnel/opeia",
    "Thl/emacos",  "<|/Adhs",     "kle/os",      ">/afqiton",
    "</hrws",
};

const std::vector<std::string_view> greek_consonants = {
    "p", "t", "k", "b", "d", "g", "q", "f", "c", "l",  "m",  "n",  "r",  "s",  "x",
    "y", "z", "p", "t", "k", "l", "m", "n", "r", "pr", "tr", "kr", "st", "ll", "nt"};

constexpr std::array<char, 7> greek_vowels = {'a', 'e', 'h', 'i', 'o', 'u', 'w'};

// The key of each mark bit, in MarkMask order.
constexpr std::array<char, 7> mark_keys = {'>', '<', '/', '\\', '^', '=', '|'};

constexpr unsigned breathing_bits = 1U | 2U;
constexpr unsigned accent_bits = 4U | 8U | 16U;

std::vector<unsigned> masks_of(char letter) {
    std::vector<unsigned> masks;
    for (const polyref::engine::Combination& row : polyref::engine::CombinationTable) {
        if (row.letter == letter) {
            masks.push_back(static_cast<unsigned>(row.mask));
        }
    }
    return masks;
}

// Every mark combination the table allows, per letter byte.
const std::array<std::vector<unsigned>, 128>& allowed_masks() {
    static const std::array<std::vector<unsigned>, 128> table = [] {
        std::array<std::vector<unsigned>, 128> masks;
        for (int letter = 'A'; letter <= 'z'; ++letter) {
            masks[static_cast<std::size_t>(letter)] = masks_of(static_cast<char>(letter));
        }
        return masks;
    }();
    return table;
}

bool is_letter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

int mark_bit(unsigned char byte) {
    for (std::size_t bit = 0; bit < mark_keys.size(); ++bit) {
        if (static_cast<unsigned char>(mark_keys[bit]) == byte) {
            return 1 << bit;
        }
    }
    return 0;
}

bool mask_conflicts(unsigned mask) {
    return std::popcount(mask & breathing_bits) > 1 || std::popcount(mask & accent_bits) > 1 ||
           std::popcount(mask) > 3;
}

void append_marks(std::string& out, unsigned mask) {
    for (std::size_t bit = 0; bit < mark_keys.size(); ++bit) {
        if ((mask & (1U << bit)) != 0) {
            out += mark_keys[bit];
        }
    }
}

}  // namespace

bool passage_marks_valid(std::string_view text) {
    unsigned mask = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (mask_conflicts(mask)) {
            return false;
        }
        if (mask != 0 && is_letter(byte)) {
            if (polyref::engine::combination_index[byte][mask] == polyref::engine::no_combination) {
                return false;
            }
            mask = 0;
        } else {
            mask |= static_cast<unsigned>(mark_bit(byte));
        }
    }
    return mask == 0;
}

std::optional<CorpusKind> parse_corpus_kind(std::string_view name) {
    for (const CorpusKind kind : {CorpusKind::plain, CorpusKind::greek, CorpusKind::dense}) {
        if (corpus_kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view corpus_kind_name(CorpusKind kind) {
    switch (kind) {
        case CorpusKind::plain:
            return "plain";
        case CorpusKind::greek:
            return "greek";
        case CorpusKind::dense:
            return "dense";
    }
    return "?";
}

CorpusGenerator::CorpusGenerator(CorpusKind kind, std::uint64_t prng_start)
    : kind_(kind), prng_(prng_start) {
    // A typo in the phrase list would make every generated file fail to convert; say which.
    for (const std::string_view word : greek_vocabulary) {
        if (!passage_marks_valid(word)) {
            throw std::logic_error("invalid marks in the Greek phrase list: " + std::string(word));
        }
    }
}

void CorpusGenerator::append_block(std::string& out) {
    line_start_ = out.size();
    switch (kind_) {
        case CorpusKind::plain:
            append_plain_block(out);
            break;
        case CorpusKind::greek:
            append_greek_block(out);
            break;
        case CorpusKind::dense:
            append_dense_block(out);
            break;
    }
}

void CorpusGenerator::break_line_if_long(std::string& out, std::size_t width) {
    if (out.size() - line_start_ >= width) {
        if (!out.empty() && out.back() == ' ') {
            out.back() = '\n';
        } else {
            out += '\n';
        }
        line_start_ = out.size();
    }
}

void CorpusGenerator::put_text(std::string& out, std::string_view text) {
    out += text;
    break_line_if_long(out, line_width);
}

void CorpusGenerator::english_words(std::string& out, std::uint32_t count, bool with_markup) {
    bool sentence_start = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        scratch_.assign(prng_.pick(english_vocabulary));
        if (sentence_start) {
            scratch_[0] = static_cast<char>(scratch_[0] - 'a' + 'A');
            sentence_start = false;
        }
        if (with_markup && prng_.chance(4)) {
            scratch_ = "<em>" + scratch_ + "</em>";
        } else if (with_markup && prng_.chance(2)) {
            std::string target(prng_.pick(english_vocabulary));
            scratch_ = "<a href=\"https://example.org/" + target + "/" +
                       std::to_string(prng_.below(400)) + ".html\">" + scratch_ + "</a>";
        } else if (with_markup && prng_.chance(1)) {
            scratch_ += " &amp;";
        }
        const std::uint32_t end = prng_.below(100);
        if (i + 1 == count || end < 8) {
            scratch_ += '.';
            sentence_start = true;
        } else if (end < 16) {
            scratch_ += ',';
        } else if (end < 17) {
            scratch_ += ';';
        }
        scratch_ += ' ';
        put_text(out, scratch_);
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
}

void CorpusGenerator::append_plain_block(std::string& out) {
    const std::uint32_t choice = prng_.below(100);
    if (choice < 8) {
        out += "<h2>";
        out += prng_.pick(heading_vocabulary);
        out += "</h2>\n\n";
    } else if (choice < 16) {
        out += "<ul>\n";
        for (std::uint32_t item = prng_.between(2, 6); item > 0; --item) {
            out += "<li>";
            line_start_ = out.size() - 4;
            english_words(out, prng_.between(4, 14), true);
            out += "</li>\n";
        }
        out += "</ul>\n\n";
    } else {
        out += "<p>";
        english_words(out, prng_.between(30, 140), true);
        out += "</p>\n\n";
    }
}

void CorpusGenerator::marked_vowel(std::string& out, char letter, bool word_start, bool shuffled) {
    const auto byte = static_cast<unsigned char>(letter);
    unsigned mask = 0;
    if (shuffled) {
        // Any combination the table has, each as likely as the next.
        mask = prng_.pick(allowed_masks()[byte]);
    } else {
        // Marks about as often as written Greek has them: mostly one accent, a breathing on an
        // initial vowel, rarely an iota subscript or a diaeresis. Drawn again until the table
        // has the combination (no circumflex on epsilon, no iota subscript on iota, ...).
        do {
            mask = 0;
            if (word_start) {
                mask |= prng_.chance(70) ? 1U : 2U;
            }
            const std::uint32_t accent = prng_.below(100);
            if (!word_start || accent < 50) {
                mask |= accent % 10 < 6 ? 4U : (accent % 10 < 8 ? 8U : 16U);
            }
            if (prng_.chance(4)) {
                mask |= 64U;
            } else if (!word_start && prng_.chance(4)) {
                mask |= 32U;
            }
        } while (polyref::engine::combination_index[byte][mask] == polyref::engine::no_combination);
    }
    if (!shuffled) {
        append_marks(out, mask);
    } else {
        // Any order, a key sometimes twice: the result is the same character.
        std::array<char, 8> keys{};
        std::size_t count = 0;
        for (std::size_t bit = 0; bit < mark_keys.size(); ++bit) {
            if ((mask & (1U << bit)) != 0) {
                keys[count++] = mark_keys[bit];
            }
        }
        if (prng_.chance(15)) {
            keys[count] = keys[prng_.below(static_cast<std::uint32_t>(count))];
            ++count;
        }
        for (std::size_t i = count; i > 1; --i) {
            std::swap(keys[i - 1], keys[prng_.below(static_cast<std::uint32_t>(i))]);
        }
        out.append(keys.data(), count);
    }
    out += letter;
}

void CorpusGenerator::synthetic_greek_word(std::string& out) {
    const std::uint32_t syllables = prng_.between(1, 4);
    const std::uint32_t accented = prng_.below(syllables);
    const bool vowel_start = prng_.chance(30);
    for (std::uint32_t s = 0; s < syllables; ++s) {
        if (s != 0 || !vowel_start) {
            out += prng_.pick(greek_consonants);
        }
        char vowel = greek_vowels[prng_.below(static_cast<std::uint32_t>(greek_vowels.size()))];
        if (s == 0 && vowel_start && prng_.chance(10)) {
            vowel = static_cast<char>(vowel - 'a' + 'A');
        }
        const bool breathing = s == 0 && vowel_start;
        if (s == accented || breathing) {
            marked_vowel(out, vowel, breathing, false);
        } else {
            out += vowel;
        }
    }
    const std::uint32_t ending = prng_.below(10);
    if (ending < 4) {
        out += 's';  // final sigma before the space or sign that follows
    } else if (ending < 6) {
        out += 'n';
    }
}

void CorpusGenerator::greek_word(std::string& out) {
    if (prng_.chance(80)) {
        out += prng_.pick(greek_vocabulary);
    } else {
        synthetic_greek_word(out);
    }
}

void CorpusGenerator::greek_words(std::string& out, std::uint32_t count) {
    bool quoted = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        scratch_.clear();
        if (!quoted && prng_.chance(3)) {
            scratch_ += '"';
            quoted = true;
        } else if (prng_.chance(1)) {
            scratch_ += "[[";
        }
        greek_word(scratch_);
        const std::uint32_t sign = prng_.below(100);
        if (quoted && (sign < 10 || i + 1 == count)) {
            scratch_ += '"';
            quoted = false;
        } else if (sign < 2) {
            scratch_ += "]]";
        }
        if (i + 1 != count) {
            if (sign >= 90 && sign < 95) {
                scratch_ += ',';
            } else if (sign >= 95 && sign < 97) {
                scratch_ += ';';
            } else if (sign == 97) {
                scratch_ += " --";
            } else if (sign == 98) {
                scratch_ += '.';
            }
            scratch_ += ' ';
        }
        put_text(out, scratch_);
    }
}

void CorpusGenerator::append_greek_block(std::string& out) {
    if (prng_.chance(25)) {
        // Verses, one passage a line.
        out += "<p class=\"verses\">\n";
        for (std::uint32_t verse = prng_.between(3, 10); verse > 0; --verse) {
            line_start_ = out.size();
            out += "<span lang=\"grc\">$";
            greek_words(out, prng_.between(6, 9));
            out += "$</span><br>\n";
        }
        out += "</p>\n\n";
        return;
    }
    // Prose: Greek quoted at length, held together by a little English.
    out += "<p>";
    for (std::uint32_t part = prng_.between(2, 5); part > 0; --part) {
        english_words(out, prng_.between(2, 7), false);
        if (prng_.chance(5)) {
            out += " (an edition at $$";
            out += std::to_string(prng_.between(5, 90));
            out += ')';
        }
        out += " <span lang=\"grc\">$";
        greek_words(out, prng_.between(12, 50));
        out += "$</span> ";
    }
    english_words(out, prng_.between(2, 7), false);
    out += "</p>\n\n";
}

void CorpusGenerator::dense_token(std::string& out) {
    static constexpr std::array<std::string_view, 9> pairs = {"--", "[[", "]]", "{{", "}}",
                                                              "-",  "[",  "]",  "{"};
    static constexpr std::array<std::string_view, 6> signs = {"\"", "&", ";", "'", "`", "J"};
    static constexpr std::array<char, 16> marked_letters = {'a', 'e', 'h', 'i', 'o', 'u', 'w', 'r',
                                                            'A', 'E', 'H', 'I', 'O', 'U', 'W', 'R'};
    const std::uint32_t choice = prng_.below(100);
    if (choice < 55) {
        marked_vowel(out,
                     marked_letters[prng_.below(static_cast<std::uint32_t>(marked_letters.size()))],
                     true, true);
    } else if (choice < 70) {
        out += pairs[prng_.below(5)];  // mostly the doubled forms
        if (prng_.chance(10)) {
            out += pairs[5 + prng_.below(4)];
        }
    } else if (choice < 78) {
        // Sigma, medial before a mark or a letter, final before anything else.
        out += 's';
        if (prng_.chance(50)) {
            out += ' ';
        }
    } else if (choice < 88) {
        out += prng_.pick(greek_consonants);
    } else if (choice < 96) {
        out += signs[prng_.below(static_cast<std::uint32_t>(signs.size()))];
    } else {
        out += ' ';
    }
}

void CorpusGenerator::append_dense_block(std::string& out) {
    out += "<p>$";
    const std::uint32_t lines = prng_.between(4, 40);
    for (std::uint32_t line = 0; line < lines; ++line) {
        while (out.size() - line_start_ < line_width) {
            dense_token(out);
        }
        out += '\n';
        line_start_ = out.size();
    }
    out += "$</p>\n";
}

std::string make_corpus(CorpusKind kind, std::size_t size, std::uint64_t prng_start) {
    CorpusGenerator generator(kind, prng_start);
    std::string out;
    out.reserve(size + 64 * 1024);
    while (out.size() < size) {
        generator.append_block(out);
    }
    out.resize(size);
    return out;
}

namespace {

// Beta Code's letter for each transliteration letter (both are Latin letters; three differ).
char beta_code_letter(char letter) {
    const char small =
        static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    switch (small) {
        case 'c':
            return 'x';  // chi
        case 'x':
            return 'c';  // xi
        case 'j':
            return 's';  // final sigma: Beta Code decides by position
        default:
            return small;
    }
}

// Breathing, then accent and diaeresis, in Beta Code's order; iota subscript goes after the letter.
void append_beta_code_marks(std::string& out, unsigned mask) {
    static constexpr std::array<std::pair<unsigned, char>, 6> order = {
        {{1U, ')'}, {2U, '('}, {32U, '+'}, {4U, '/'}, {8U, '\\'}, {16U, '='}}};
    for (const auto& [bit, key] : order) {
        if ((mask & bit) != 0) {
            out += key;
        }
    }
}

}  // namespace

void BetaCodeTwin::append_letter(char letter, std::string& out) {
    const bool capital = letter >= 'A' && letter <= 'Z';
    if (capital) {
        out += '*';
        append_beta_code_marks(out, marks_);
        out += beta_code_letter(letter);
        if (letter == 'J') {
            out += '3';  // lunate sigma
        }
    } else {
        out += beta_code_letter(letter);
        append_beta_code_marks(out, marks_);
    }
    if ((marks_ & 64U) != 0) {
        out += '|';
    }
    marks_ = 0;
}

void BetaCodeTwin::append(std::string_view document, std::string& out) {
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char byte = document[i];
        const char next = i + 1 < document.size() ? document[i + 1] : '\0';
        if (!in_passage_) {
            if (byte == '$' && next == '$') {
                out += "$&";  // a literal dollar has no Beta Code: two mode switches keep the size
                ++i;
            } else if (byte == '$') {
                out += '$';
                in_passage_ = true;
                marks_ = 0;
            } else {
                out += byte;
            }
            continue;
        }
        if (const int bit = mark_bit(static_cast<unsigned char>(byte)); bit != 0) {
            marks_ |= static_cast<unsigned>(bit);
            continue;
        }
        if (is_letter(static_cast<unsigned char>(byte))) {
            append_letter(byte, out);
            continue;
        }
        switch (byte) {
            case '$':
                out += '&';
                in_passage_ = false;
                break;
            case '&':
                out += "kai\\";
                break;
            case ';':
                out += ':';  // raised point
                break;
            case '`':
                out += '(';
                break;
            case '-':
            case '[':
            case ']':
            case '{':
            case '}':
                // The doubled keys become the single sign; braces are an escape in Beta Code.
                out += byte == '{'
                           ? '['
                           : (byte == '}' ? ']' : (byte == '-' && next == '-' ? '_' : byte));
                if (next == byte) {
                    ++i;
                }
                break;
            default:
                out += byte;
                break;
        }
    }
}

}  // namespace polyref_bench
