#include "support/reference_converter.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/rules/combination_table.hpp"
#include "engine/rules/escape_char.hpp"
#include "engine/rules/letter_table.hpp"
#include "engine/rules/sigma_keys.hpp"

namespace polyref::testing {

namespace {

constexpr int end_of_input = -1;
constexpr int escape_char = engine::escape_char;

// Pending marks, one flag each.
struct MarkSet {
    int smooth = 0;
    int rough = 0;
    int acute = 0;
    int grave = 0;
    int circumflex = 0;
    int diaeresis = 0;
    int iota_subscript = 0;
};

enum class Mark { smooth, rough, acute, grave, circumflex, diaeresis, iota_subscript };

// The letter and combination tables, the escape byte and the keys that keep sigma medial are the
// engine's: they are checked on their own (against a table of letters, the Unicode character
// data, and the sigma test's own list). Everything that uses them here is the reference's own,
// row by row.
using engine::Combination;
using engine::CombinationTable;
using engine::LetterTable;

// Thrown to end the conversion at the first error.
struct Stop {
    std::string message;
};

class Converter;
using KeyAction = void (Converter::*)();

struct KeyRow {
    int key;
    KeyAction action;
};

class Converter {
  public:
    Converter(ReferenceState& state, std::string_view input, std::string_view path,
              const ReferenceOptions& options)
        : state_(state), input_(input), path_(path), options_(options) {}

    ReferenceConversion run() {
        ReferenceConversion result;
        output_.reserve(input_.size() + input_.size() / 8);
        try {
            convert_file();
            record_step();  // the end, everything written
        } catch (Stop& stop) {
            result.failure = std::move(stop.message);
        }
        if (first_mark_error_) {
            output_.resize(first_mark_error_->output_size);
            state_.quote_open = first_mark_error_->quote_open;
            result.failure = first_mark_error_->message;
        }
        result.output = std::move(output_);
        return result;
    }

  private:
    // --- Text-stream reading -------------------------------------------------------------

    // The next value of the text stream under it: CR LF comes as one LF, byte 26 ends it.
    int stream_get() {
        if (has_put_back_) {
            has_put_back_ = false;
            return put_back_;
        }
        if (at_end_) {
            return end_of_input;
        }
        check_read(0);
        if (offset_ >= input_.size() || static_cast<unsigned char>(input_[offset_]) == 26) {
            at_end_ = true;
            return end_of_input;
        }
        const auto byte = static_cast<unsigned char>(input_[offset_++]);
        if (byte == '\r') {
            check_read(1);  // the carriage return is taken; what follows it is not known
        }
        if (byte == '\r' && offset_ < input_.size() && input_[offset_] == '\n') {
            ++offset_;
            return '\n';
        }
        return byte;
    }

    // Fails as the file would when the byte at the current offset cannot be read; `taken` counts
    // the bytes of the value under way already taken.
    void check_read(std::int64_t taken) {
        if (options_.read_fails_at && *options_.read_fails_at == offset_) {
            column_ += taken;
            fail("Cannot read file %s", std::string(path_));
        }
    }

    void record_step() {
        if (options_.steps != nullptr) {
            options_.steps->push_back(ReferenceStep{offset_, line_, column_, output_.size()});
        }
    }

    int read_char() {
        const int value = stream_get();
        if (value == end_of_input) {
            return value;  // the position stays just after the last byte
        }
        if (value == '\n') {
            column_before_line_feed_ = column_;
        }
        ++column_;
        if (value == '\n') {
            ++line_;
            column_ = 1;
        }
        record_step();
        return value;
    }

    void unread_char(int value) {
        if (value == end_of_input) {
            return;
        }
        has_put_back_ = true;
        put_back_ = value;
        if (value == '\n') {
            --line_;
            column_ = column_before_line_feed_;
        } else {
            --column_;
        }
        record_step();
    }

    [[noreturn]] void fail(const char* format, const std::string& text) {
        throw Stop{message(format, text)};
    }

    // A mark error: ends the conversion, or is recorded when the options ask to go on after
    // them. Returns after recording it, with the pending marks dropped.
    void fail_marks(const char* format, const std::string& text) {
        if (options_.mark_errors == nullptr) {
            fail(format, text);
        }
        options_.mark_errors->push_back(message(format, text));
        if (!first_mark_error_) {
            first_mark_error_ =
                FirstMarkError{output_.size(), state_.quote_open, options_.mark_errors->back()};
        }
        clear_marks();
    }

    std::string message(const char* format, const std::string& text) const {
        std::string message =
            std::string(path_) + ':' + std::to_string(line_) + ':' + std::to_string(column_) + ' ';
        const std::string_view rest(format);
        const auto hole = rest.find("%s");
        message.append(rest.substr(0, hole));
        message.append(text);
        message.append(rest.substr(hole + 2));
        return message;
    }

    // --- Text-stream writing ---------------------------------------------------------------

    void write_byte(int byte) {
        if (byte == '\n') {
            output_ += '\r';
        }
        output_ += static_cast<char>(byte);
    }

    void write_text(std::string_view text) {
        for (const char byte : text) {
            write_byte(static_cast<unsigned char>(byte));
        }
    }

    // --- The document --------------------------------------------------------------------

    void convert_file() {
        line_ = 1;
        column_ = 1;
        record_step();
        for (;;) {
            const int value = read_char();
            if (value == end_of_input) {
                return;
            }
            if (value != escape_char) {
                write_byte(value);
                continue;
            }
            const int next = read_char();
            if (next == escape_char) {
                write_byte(escape_char);
                continue;
            }
            unread_char(next);
            translate_passage();
        }
    }

    // --- Marks -----------------------------------------------------------------------------

    static bool is_letter(int byte) {
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    }

    void clear_marks() { marks_ = MarkSet{}; }

    void set_mark(Mark mark) {
        switch (mark) {
            case Mark::smooth:
                marks_.smooth = 1;
                break;
            case Mark::rough:
                marks_.rough = 1;
                break;
            case Mark::acute:
                marks_.acute = 1;
                break;
            case Mark::grave:
                marks_.grave = 1;
                break;
            case Mark::circumflex:
                marks_.circumflex = 1;
                break;
            case Mark::diaeresis:
                marks_.diaeresis = 1;
                break;
            case Mark::iota_subscript:
                marks_.iota_subscript = 1;
                break;
        }
    }

    bool marks_pending() const {
        return marks_.smooth + marks_.rough + marks_.acute + marks_.grave + marks_.circumflex +
                   marks_.diaeresis + marks_.iota_subscript >
               0;
    }

    int mark_mask() const {
        return marks_.smooth * 1 + marks_.rough * 2 + marks_.acute * 4 + marks_.grave * 8 +
               marks_.circumflex * 16 + marks_.diaeresis * 32 + marks_.iota_subscript * 64;
    }

    // The byte itself (the zero byte too), " with ", and the pending marks in a fixed order.
    std::string describe_marks(int byte) const {
        std::string text(1, static_cast<char>(byte));
        text += " with ";
        if (marks_.rough) text += "rough ";
        if (marks_.smooth) text += "smooth ";
        if (marks_.acute) text += "acute ";
        if (marks_.grave) text += "grave ";
        if (marks_.circumflex) text += "circumflex ";
        if (marks_.diaeresis) text += "diaeresis ";
        if (marks_.iota_subscript) text += "iota subscript";
        return text;
    }

    void check_marks(int byte) {
        const int breathings = marks_.rough + marks_.smooth;
        const int accents = marks_.acute + marks_.circumflex + marks_.grave;
        const int all = breathings + accents + marks_.diaeresis + marks_.iota_subscript;
        if (breathings > 1) {
            fail_marks("Cannot mix different breathings: %s", describe_marks(byte));
        } else if (accents > 1) {
            fail_marks("Cannot mix different accents: %s", describe_marks(byte));
        } else if (all > 3) {
            fail_marks("More than three diacritics together: %s", describe_marks(byte));
        }
    }

    // Whether the letter was written with its marks.
    bool compose_letter(int letter) {
        const int mask = mark_mask();
        for (const Combination& row : CombinationTable) {
            if (row.letter == letter && row.mask == mask) {
                write_text(row.text);
                clear_marks();
                return true;
            }
        }
        fail_marks("Invalid diacritic combination: %s", describe_marks(letter));
        return false;
    }

    // --- The passage -------------------------------------------------------------------------

    void translate_passage() {
        clear_marks();
        for (;;) {
            const int value = read_char();
            if (value == end_of_input || value == escape_char) {
                return;
            }
            check_marks(value);
            if (marks_pending() && is_letter(value) && compose_letter(value)) {
                continue;
            }
            if (value >= 32 && value <= 127 && !LetterTable[value - 32].empty()) {
                write_text(LetterTable[value - 32]);
                continue;
            }
            const KeyRow* found = nullptr;
            for (const KeyRow& row : key_table) {
                if (row.key == value) {
                    found = &row;
                    break;
                }
            }
            if (found != nullptr) {
                (this->*found->action)();
                continue;
            }
            write_byte(value);
        }
    }

    void quotation_mark_key() {
        write_text(state_.quote_open == 0 ? "&ldquo;" : "&rdquo;");
        state_.quote_open = state_.quote_open == 0 ? 1 : 0;
    }

    void doubling_key(int key, const char* pair_text) {
        const int next = read_char();
        if (next == key) {
            write_text(pair_text);
            return;
        }
        write_byte(key);
        unread_char(next);
    }

    void dash_key() { doubling_key('-', "&ndash;"); }
    void left_square_key() { doubling_key('[', "&#x301A;"); }
    void right_square_key() { doubling_key(']', "&#x301B;"); }
    void left_angle_key() { doubling_key('{', "&#x2329;"); }
    void right_angle_key() { doubling_key('}', "&#x232A;"); }

    void sigma_key() {
        const int next = read_char();
        const bool medial = is_letter(next) ||
                            (next > 0 && engine::sigma_medial_keys.find(static_cast<char>(next)) !=
                                             std::string_view::npos);
        write_text(medial ? "&sigma;" : "&sigmaf;");
        unread_char(next);
    }

    void acute_key() { set_mark(Mark::acute); }
    void rough_key() { set_mark(Mark::rough); }
    void diaeresis_key() { set_mark(Mark::diaeresis); }
    void smooth_key() { set_mark(Mark::smooth); }
    void grave_key() { set_mark(Mark::grave); }
    void circumflex_key() { set_mark(Mark::circumflex); }
    void iota_subscript_key() { set_mark(Mark::iota_subscript); }

    // Searched from the first row; the first match wins.
    static const KeyRow key_table[14];

    ReferenceState& state_;
    std::string_view input_;
    std::string_view path_;
    const ReferenceOptions& options_;
    std::size_t offset_ = 0;
    bool at_end_ = false;
    bool has_put_back_ = false;
    int put_back_ = 0;
    std::int64_t line_ = 0;
    std::int64_t column_ = 0;
    std::int64_t column_before_line_feed_ = 0;
    MarkSet marks_;
    std::string output_;
    struct FirstMarkError {
        std::size_t output_size;
        int quote_open;
        std::string message;
    };
    std::optional<FirstMarkError> first_mark_error_;
};

const KeyRow Converter::key_table[14] = {
    {'"', &Converter::quotation_mark_key}, {'-', &Converter::dash_key},
    {'/', &Converter::acute_key},          {'<', &Converter::rough_key},
    {'=', &Converter::diaeresis_key},      {'>', &Converter::smooth_key},
    {'[', &Converter::left_square_key},    {'\\', &Converter::grave_key},
    {']', &Converter::right_square_key},   {'^', &Converter::circumflex_key},
    {'s', &Converter::sigma_key},          {'{', &Converter::left_angle_key},
    {'|', &Converter::iota_subscript_key}, {'}', &Converter::right_angle_key},
};

}  // namespace

ReferenceConversion reference_convert(ReferenceState& state, std::string_view input,
                                      std::string_view input_path,
                                      const ReferenceOptions& options) {
    return Converter(state, input, input_path, options).run();
}

}  // namespace polyref::testing
