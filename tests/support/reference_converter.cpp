#include "support/reference_converter.hpp"

#include <cstdint>
#include <string>

namespace polyref::testing {

namespace {

constexpr int end_of_input = -1;
constexpr int escape_char = '$';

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

struct Combination {
    int letter;
    int mask;
    const char* text;
};

// Letter, MarkMask (smooth 1, rough 2, acute 4, grave 8, circumflex 16, diaeresis 32,
// iota subscript 64) and the precomposed reference. Searched from the first row.
constexpr Combination combination_table[] = {
    // Breathing alone or with one accent.
    {'a', 1, "&#x1f00;"},
    {'a', 9, "&#x1f02;"},
    {'a', 5, "&#x1f04;"},
    {'a', 17, "&#x1f06;"},
    {'a', 2, "&#x1f01;"},
    {'a', 10, "&#x1f03;"},
    {'a', 6, "&#x1f05;"},
    {'a', 18, "&#x1f07;"},
    {'A', 1, "&#x1f08;"},
    {'A', 9, "&#x1f0a;"},
    {'A', 5, "&#x1f0c;"},
    {'A', 17, "&#x1f0e;"},
    {'A', 2, "&#x1f09;"},
    {'A', 10, "&#x1f0b;"},
    {'A', 6, "&#x1f0d;"},
    {'A', 18, "&#x1f0f;"},
    {'e', 1, "&#x1f10;"},
    {'e', 9, "&#x1f12;"},
    {'e', 5, "&#x1f14;"},
    {'e', 2, "&#x1f11;"},
    {'e', 10, "&#x1f13;"},
    {'e', 6, "&#x1f15;"},
    {'E', 1, "&#x1f18;"},
    {'E', 9, "&#x1f1a;"},
    {'E', 5, "&#x1f1c;"},
    {'E', 2, "&#x1f19;"},
    {'E', 10, "&#x1f1b;"},
    {'E', 6, "&#x1f1d;"},
    {'h', 1, "&#x1f20;"},
    {'h', 9, "&#x1f22;"},
    {'h', 5, "&#x1f24;"},
    {'h', 17, "&#x1f26;"},
    {'h', 2, "&#x1f21;"},
    {'h', 10, "&#x1f23;"},
    {'h', 6, "&#x1f25;"},
    {'h', 18, "&#x1f27;"},
    {'H', 1, "&#x1f28;"},
    {'H', 9, "&#x1f2a;"},
    {'H', 5, "&#x1f2c;"},
    {'H', 17, "&#x1f2e;"},
    {'H', 2, "&#x1f29;"},
    {'H', 10, "&#x1f2b;"},
    {'H', 6, "&#x1f2d;"},
    {'H', 18, "&#x1f2f;"},
    {'i', 1, "&#x1f30;"},
    {'i', 9, "&#x1f32;"},
    {'i', 5, "&#x1f34;"},
    {'i', 17, "&#x1f36;"},
    {'i', 2, "&#x1f31;"},
    {'i', 10, "&#x1f33;"},
    {'i', 6, "&#x1f35;"},
    {'i', 18, "&#x1f37;"},
    {'I', 1, "&#x1f38;"},
    {'I', 9, "&#x1f3a;"},
    {'I', 5, "&#x1f3c;"},
    {'I', 17, "&#x1f3e;"},
    {'I', 2, "&#x1f39;"},
    {'I', 10, "&#x1f3b;"},
    {'I', 6, "&#x1f3d;"},
    {'I', 18, "&#x1f3f;"},
    {'o', 1, "&#x1f40;"},
    {'o', 9, "&#x1f42;"},
    {'o', 5, "&#x1f44;"},
    {'o', 2, "&#x1f41;"},
    {'o', 10, "&#x1f43;"},
    {'o', 6, "&#x1f45;"},
    {'O', 1, "&#x1f48;"},
    {'O', 9, "&#x1f4a;"},
    {'O', 5, "&#x1f4c;"},
    {'O', 2, "&#x1f49;"},
    {'O', 10, "&#x1f4b;"},
    {'O', 6, "&#x1f4d;"},
    {'u', 1, "&#x1f50;"},
    {'u', 9, "&#x1f52;"},
    {'u', 5, "&#x1f54;"},
    {'u', 17, "&#x1f56;"},
    {'u', 2, "&#x1f51;"},
    {'u', 10, "&#x1f53;"},
    {'u', 6, "&#x1f55;"},
    {'u', 18, "&#x1f57;"},
    {'U', 2, "&#x1f59;"},
    {'U', 10, "&#x1f5b;"},
    {'U', 6, "&#x1f5d;"},
    {'U', 18, "&#x1f5f;"},
    {'w', 1, "&#x1f60;"},
    {'w', 9, "&#x1f62;"},
    {'w', 5, "&#x1f64;"},
    {'w', 17, "&#x1f66;"},
    {'w', 2, "&#x1f61;"},
    {'w', 10, "&#x1f63;"},
    {'w', 6, "&#x1f65;"},
    {'w', 18, "&#x1f67;"},
    {'W', 1, "&#x1f68;"},
    {'W', 9, "&#x1f6a;"},
    {'W', 5, "&#x1f6c;"},
    {'W', 17, "&#x1f6e;"},
    {'W', 2, "&#x1f69;"},
    {'W', 10, "&#x1f6b;"},
    {'W', 6, "&#x1f6d;"},
    {'W', 18, "&#x1f6f;"},
    // The same with iota subscript added.
    {'a', 65, "&#x1f80;"},
    {'a', 73, "&#x1f82;"},
    {'a', 69, "&#x1f84;"},
    {'a', 81, "&#x1f86;"},
    {'a', 66, "&#x1f81;"},
    {'a', 74, "&#x1f83;"},
    {'a', 70, "&#x1f85;"},
    {'a', 82, "&#x1f87;"},
    {'A', 65, "&#x1f88;"},
    {'A', 73, "&#x1f8a;"},
    {'A', 69, "&#x1f8c;"},
    {'A', 81, "&#x1f8e;"},
    {'A', 66, "&#x1f89;"},
    {'A', 74, "&#x1f8b;"},
    {'A', 70, "&#x1f8d;"},
    {'A', 82, "&#x1f8f;"},
    {'h', 65, "&#x1f90;"},
    {'h', 73, "&#x1f92;"},
    {'h', 69, "&#x1f94;"},
    {'h', 81, "&#x1f96;"},
    {'h', 66, "&#x1f91;"},
    {'h', 74, "&#x1f93;"},
    {'h', 70, "&#x1f95;"},
    {'h', 82, "&#x1f97;"},
    {'H', 65, "&#x1f98;"},
    {'H', 73, "&#x1f9a;"},
    {'H', 69, "&#x1f9c;"},
    {'H', 81, "&#x1f9e;"},
    {'H', 66, "&#x1f99;"},
    {'H', 74, "&#x1f9b;"},
    {'H', 70, "&#x1f9d;"},
    {'H', 82, "&#x1f9f;"},
    {'w', 65, "&#x1fa0;"},
    {'w', 73, "&#x1fa2;"},
    {'w', 69, "&#x1fa4;"},
    {'w', 81, "&#x1fa6;"},
    {'w', 66, "&#x1fa1;"},
    {'w', 74, "&#x1fa3;"},
    {'w', 70, "&#x1fa5;"},
    {'w', 82, "&#x1fa7;"},
    {'W', 65, "&#x1fa8;"},
    {'W', 73, "&#x1faa;"},
    {'W', 69, "&#x1fac;"},
    {'W', 81, "&#x1fae;"},
    {'W', 66, "&#x1fa9;"},
    {'W', 74, "&#x1fab;"},
    {'W', 70, "&#x1fad;"},
    {'W', 82, "&#x1faf;"},
    // No breathing: accent alone, iota subscript alone, or both.
    {'a', 8, "&#x1f70;"},
    {'a', 4, "&#x1f71;"},
    {'a', 16, "&#x1fb6;"},
    {'a', 64, "&#x1fb3;"},
    {'a', 72, "&#x1fb2;"},
    {'a', 68, "&#x1fb4;"},
    {'a', 80, "&#x1fb7;"},
    {'A', 8, "&#x1fba;"},
    {'A', 4, "&#x1fbb;"},
    {'A', 64, "&#x1fbc;"},
    {'e', 8, "&#x1f72;"},
    {'e', 4, "&#x1f73;"},
    {'E', 8, "&#x1fc8;"},
    {'E', 4, "&#x1fc9;"},
    {'h', 8, "&#x1f74;"},
    {'h', 4, "&#x1f75;"},
    {'h', 16, "&#x1fc6;"},
    {'h', 64, "&#x1fc3;"},
    {'h', 72, "&#x1fc2;"},
    {'h', 68, "&#x1fc4;"},
    {'h', 80, "&#x1fc7;"},
    {'H', 8, "&#x1fca;"},
    {'H', 4, "&#x1fcb;"},
    {'H', 64, "&#x1fcc;"},
    {'i', 8, "&#x1f76;"},
    {'i', 4, "&#x1f77;"},
    {'i', 16, "&#x1fd6;"},
    {'I', 8, "&#x1fda;"},
    {'I', 4, "&#x1fdb;"},
    {'o', 8, "&#x1f78;"},
    {'o', 4, "&#x1f79;"},
    {'O', 8, "&#x1ff8;"},
    {'O', 4, "&#x1ff9;"},
    {'u', 8, "&#x1f7A;"},
    {'u', 4, "&#x1f7B;"},
    {'u', 16, "&#x1fe6;"},
    {'U', 8, "&#x1fea;"},
    {'U', 4, "&#x1feb;"},
    {'w', 8, "&#x1f7C;"},
    {'w', 4, "&#x1f7D;"},
    {'w', 16, "&#x1ff6;"},
    {'w', 64, "&#x1ff3;"},
    {'w', 72, "&#x1ff2;"},
    {'w', 68, "&#x1ff4;"},
    {'w', 80, "&#x1ff7;"},
    {'W', 8, "&#x1ffa;"},
    {'W', 4, "&#x1ffb;"},
    {'W', 64, "&#x1ffc;"},
    // Diaeresis, alone or with one accent.
    {'i', 32, "&#x03ca;"},
    {'i', 40, "&#x1fd2;"},
    {'i', 36, "&#x1fd3;"},
    {'i', 48, "&#x1fd7;"},
    {'I', 32, "&#x03aa;"},
    {'u', 32, "&#x03cb;"},
    {'u', 40, "&#x1fe2;"},
    {'u', 36, "&#x1fe3;"},
    {'u', 48, "&#x1fe7;"},
    {'U', 32, "&#x03ab;"},
    // Rho.
    {'r', 1, "&#x1fe4;"},
    {'r', 2, "&#x1fe5;"},
    {'R', 2, "&#x1fec;"},
};

// Slot b - 32 for the bytes 32 to 127; nullptr where a byte has no text.
constexpr const char* letter_table[96] = {
    nullptr,                   // space
    nullptr,                   // !
    nullptr,                   // "
    nullptr,                   // #
    nullptr,                   // $
    nullptr,                   // %
    "&kappa;&alpha;&#x1f76;",  // &
    "&#x1fbf;",                // '
    nullptr,                   // (
    nullptr,                   // )
    nullptr,                   // *
    nullptr,                   // +
    nullptr,                   // ,
    nullptr,                   // -
    nullptr,                   // .
    nullptr,                   // /
    nullptr,                   // 0
    nullptr,                   // 1
    nullptr,                   // 2
    nullptr,                   // 3
    nullptr,                   // 4
    nullptr,                   // 5
    nullptr,                   // 6
    nullptr,                   // 7
    nullptr,                   // 8
    nullptr,                   // 9
    nullptr,                   // :
    "&#x00b7;",                // ;
    nullptr,                   // <
    nullptr,                   // =
    nullptr,                   // >
    nullptr,                   // ?
    nullptr,                   // @
    "&Alpha;",                 // A
    "&Beta;",                  // B
    "&Chi;",                   // C
    "&Delta;",                 // D
    "&Epsilon;",               // E
    "&Phi;",                   // F
    "&Gamma;",                 // G
    "&Eta;",                   // H
    "&Iota;",                  // I
    "&#x3f9;",                 // J
    "&Kappa;",                 // K
    "&Lambda;",                // L
    "&Mu;",                    // M
    "&Nu;",                    // N
    "&Omicron;",               // O
    "&Pi;",                    // P
    "&Theta;",                 // Q
    "&Rho;",                   // R
    "&Sigma;",                 // S
    "&Tau;",                   // T
    "&Upsilon;",               // U
    "&#x3dc;",                 // V
    "&Omega;",                 // W
    "&Xi;",                    // X
    "&Psi;",                   // Y
    "&Zeta;",                  // Z
    nullptr,                   // [
    nullptr,                   // backslash
    nullptr,                   // ]
    nullptr,                   // ^
    nullptr,                   // _
    "&#x1ffe;",                // `
    "&alpha;",                 // a
    "&beta;",                  // b
    "&chi;",                   // c
    "&delta;",                 // d
    "&epsilon;",               // e
    "&phi;",                   // f
    "&gamma;",                 // g
    "&eta;",                   // h
    "&iota;",                  // i
    "&sigmaf;",                // j
    "&kappa;",                 // k
    "&lambda;",                // l
    "&mu;",                    // m
    "&nu;",                    // n
    "&omicron;",               // o
    "&pi;",                    // p
    "&theta;",                 // q
    "&rho;",                   // r
    nullptr,                   // s
    "&tau;",                   // t
    "&upsilon;",               // u
    "&#x3dd;",                 // v
    "&omega;",                 // w
    "&xi;",                    // x
    "&psi;",                   // y
    "&zeta;",                  // z
    nullptr,                   // {
    nullptr,                   // |
    nullptr,                   // }
    nullptr,                   // ~
    nullptr,                   // 127
};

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
    Converter(ReferenceState& state, std::string_view input, std::string_view path)
        : state_(state), input_(input), path_(path) {}

    ReferenceConversion run() {
        ReferenceConversion result;
        output_.reserve(input_.size() + input_.size() / 8);
        try {
            convert_file();
        } catch (Stop& stop) {
            result.failure = std::move(stop.message);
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
        if (at_end_ || offset_ >= input_.size() ||
            static_cast<unsigned char>(input_[offset_]) == 26) {
            at_end_ = true;
            return end_of_input;
        }
        const auto byte = static_cast<unsigned char>(input_[offset_++]);
        if (byte == '\r' && offset_ < input_.size() && input_[offset_] == '\n') {
            ++offset_;
            return '\n';
        }
        return byte;
    }

    int read_char() {
        const int value = stream_get();
        if (value == '\n') {
            column_before_line_feed_ = column_;
        }
        ++column_;
        if (value == '\n') {
            ++line_;
            column_ = 1;
        }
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
    }

    [[noreturn]] void fail(const char* format, const std::string& text) {
        std::string message =
            std::string(path_) + ':' + std::to_string(line_) + ':' + std::to_string(column_) + ' ';
        const std::string_view rest(format);
        const auto hole = rest.find("%s");
        message.append(rest.substr(0, hole));
        message.append(text);
        message.append(rest.substr(hole + 2));
        throw Stop{std::move(message)};
    }

    // --- Text-stream writing ---------------------------------------------------------------

    void write_byte(int byte) {
        if (byte == '\n') {
            output_ += '\r';
        }
        output_ += static_cast<char>(byte);
    }

    void write_text(const char* text) {
        for (; *text != '\0'; ++text) {
            write_byte(static_cast<unsigned char>(*text));
        }
    }

    // --- The document --------------------------------------------------------------------

    void convert_file() {
        line_ = 1;
        column_ = 1;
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
            fail("Cannot mix different breathings: %s", describe_marks(byte));
        }
        if (accents > 1) {
            fail("Cannot mix different accents: %s", describe_marks(byte));
        }
        if (all > 3) {
            fail("More than three diacritics together: %s", describe_marks(byte));
        }
    }

    void compose_letter(int letter) {
        const int mask = mark_mask();
        for (const Combination& row : combination_table) {
            if (row.letter == letter && row.mask == mask) {
                write_text(row.text);
                clear_marks();
                return;
            }
        }
        fail("Invalid diacritic combination: %s", describe_marks(letter));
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
            if (marks_pending() && is_letter(value)) {
                compose_letter(value);
                continue;
            }
            if (value >= 32 && value <= 127 && letter_table[value - 32] != nullptr) {
                write_text(letter_table[value - 32]);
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
        bool medial = is_letter(next);
        for (const char* key = "<>\\/^=|[]{}"; *key != '\0'; ++key) {
            if (next == *key) {
                medial = true;
            }
        }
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
    std::size_t offset_ = 0;
    bool at_end_ = false;
    bool has_put_back_ = false;
    int put_back_ = 0;
    std::int64_t line_ = 0;
    std::int64_t column_ = 0;
    std::int64_t column_before_line_feed_ = 0;
    MarkSet marks_;
    std::string output_;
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
                                      std::string_view input_path) {
    return Converter(state, input, input_path).run();
}

}  // namespace polyref::testing
