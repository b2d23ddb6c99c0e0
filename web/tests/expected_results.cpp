// Writes, as JSON on standard output, a table of documents with what the native engine makes of
// each: the output bytes and the error, with the message the command line prints. The Node.js
// test runs the WebAssembly module on the same documents and must get the same.
//
//   web_expected_results EXAMPLE_TXT > expected.json
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "front/messages.hpp"
#include "front/names.hpp"
#include "polyref/polyref.hpp"

namespace {

struct Document {
    std::string name;
    std::string input;
};

// A std::string from a literal that may hold NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    return {literal, N - 1};
}

std::string repeated(std::string_view text, std::size_t at_least) {
    std::string all;
    while (all.size() < at_least) {
        all += text;
    }
    return all;
}

std::vector<Document> documents(const std::string& example) {
    return {
        {"empty", ""},
        {"line ends of each kind", "a\nb\r\nc\rd\n\n"},
        {"byte 26 ends the input", bytes("before\x1a"
                                         "after $/k$")},
        {"doubled dollar", "costs $$5, not $$6\n"},
        {"passage", "<p>$M^hnin >/aeide qe/a$</p>\n"},
        {"quotation marks across passages", "$\"a\"$ $\"b$ and $\"$\n"},
        {"signs and sigma", "$l/ogos & d' ; ` -- [[a]] {{b}} [c] {d} s. Js V$\n"},
        {"passage spanning lines", "x $ab\r\ncd\nef\n"},
        {"bytes above 127 and NUL", bytes("\xe9\x00$\xe9"
                                          "a\x00"
                                          "b$\xff\n")},
        {"mixed breathings", "<p>$<>a$</p>\n"},
        {"mixed accents", "$a/\\e$\n"},
        {"too many marks", "$>/=|a$\n"},
        {"invalid combination", "<p>$/k$</p>\n"},
        {"mark waits for the next letter", "$Mou^sa$\n"},
        {"error lines below the opening dollar", "one\n  $a b\ng\n  c /k d$\n"},
        {"error after a lone carriage return", "$a\r/k$\n"},
        {"capital without the mark", "$/K$\n"},
        {"mark error at a byte above 127", "$<>\xe9 \xce\xb1$\n"},
        {"example page", example},
        {"error after a long plain prefix",
         repeated("<p>plain text, no passage.</p>\n", 200'000) + "$<k$\n"},
        {"a megabyte of the example", repeated(example, 1'000'000)},
    };
}

// JSON string of a byte string, one code point per byte (U+0000 to U+00FF).
void write_bytes(std::ostream& out, std::string_view text) {
    out << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out << '\\' << c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            static constexpr std::string_view hex = "0123456789abcdef";
            out << "\\u00" << hex[byte >> 4] << hex[byte & 15];
        } else {
            out << c;
        }
    }
    out << '"';
}

void write_result(std::ostream& out, const Document& document) {
    polyref::Converter converter;
    const polyref::Conversion result = polyref::convert(converter, document.input);
    const polyref::Error& error = result.error;
    out << "{\"name\":";
    write_bytes(out, document.name);
    out << ",\"input\":";
    write_bytes(out, document.input);
    out << ",\"output\":";
    write_bytes(out, result.output);
    out << ",\"error\":";
    if (!error.failed()) {
        out << "null}";
        return;
    }
    out << "{\"kind\":";
    write_bytes(out, polyref::front::to_string(error.kind));
    out << ",\"line\":" << error.line << ",\"column\":" << error.column
        << ",\"byte\":" << static_cast<int>(error.byte) << ",\"marks\":[";
    const char* separator = "";
    for (const std::string_view mark : polyref::front::marks_of(error.marks)) {
        out << separator;
        write_bytes(out, mark);
        separator = ",";
    }
    out << "],\"passageLine\":" << error.passage_line
        << ",\"passageColumn\":" << error.passage_column << ",\"message\":";
    write_bytes(out, polyref::front::format_message(error, "page.txt", "page.html"));
    out << "}}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_expected_results EXAMPLE_TXT\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string example{std::istreambuf_iterator<char>(file), {}};
    if (!file.is_open() || file.bad()) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 1;
    }
    std::ostringstream out;
    out << '[';
    const char* separator = "";
    for (const Document& document : documents(example)) {
        out << separator << '\n';
        write_result(out, document);
        separator = ",";
    }
    out << "\n]\n";
    std::cout << out.str();
    return std::cout.good() ? 0 : 1;
}
