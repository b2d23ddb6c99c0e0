// Writes, as JSON on standard output, a table of documents with what the native engine makes of
// each: the output bytes (also with its references as characters) and the error, with the message
// the command line prints. The Node.js test runs the WebAssembly module on the same documents
// and must get the same.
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

#include "cli/error_stream.hpp"
#include "front/messages.hpp"
#include "front/names.hpp"
#include "front/output_path.hpp"
#include "polyref/polyref.hpp"
#include "support/memory_console.hpp"
#include "text/characters.hpp"

namespace {

struct Document {
    std::string name;
    std::string input;
    std::string file_name = "page.txt";  // the name messages start with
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
        // Messages that name a line feed (written as CR LF) and a byte above 127.
        {"marks mixed before a line feed", "$<>\nx$\n"},
        {"marks mixed before a high byte", bytes("$<>\xe9$\n")},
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
    out << ",\"characters\":";
    write_bytes(out, polyref::text::references_to_text(result.output));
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
    const std::string message = polyref::front::format_message(
        error, document.file_name,
        polyref::front::output_path_for(document.file_name, polyref::front::PathStyle::posix));
    write_bytes(out, message);
    // The message as the command line writes it: its error stream is a text stream.
    polyref::testing::MemoryConsole console;
    polyref::cli::write_error_text(console, message);
    out << ",\"messageBytes\":";
    write_bytes(out, console.error_text());
    out << "}}";
}

// Documents from a file of records: a file name and a document, each as a 4-byte little-endian
// length and the bytes. Empty on a malformed file.
std::vector<Document> read_documents(std::istream& in) {
    std::vector<Document> documents;
    const auto read_field = [&in](std::string& field) {
        unsigned char size[4] = {};
        if (!in.read(reinterpret_cast<char*>(size), 4)) {
            return false;
        }
        field.resize(size[0] | (size[1] << 8U) | (size[2] << 16U) | (std::size_t{size[3]} << 24U));
        return static_cast<bool>(in.read(field.data(), static_cast<std::streamsize>(field.size())));
    };
    for (Document document; read_field(document.file_name) && read_field(document.input);) {
        document.name = document.file_name;
        documents.push_back(document);
    }
    return documents;
}

}  // namespace

int main(int argc, char** argv) {
    const bool records = argc == 3 && std::string_view(argv[1]) == "--documents";
    if (argc != 2 && !records) {
        std::cerr << "usage: web_expected_results EXAMPLE_TXT | --documents RECORDS\n";
        return 2;
    }
    std::ifstream file(argv[records ? 2 : 1], std::ios::binary);
    if (!file.is_open()) {
        std::cerr << "cannot read " << argv[records ? 2 : 1] << '\n';
        return 1;
    }
    const std::vector<Document> table =
        records ? read_documents(file)
                : documents(std::string{std::istreambuf_iterator<char>(file), {}});
    if (file.bad()) {
        std::cerr << "cannot read " << argv[records ? 2 : 1] << '\n';
        return 1;
    }
    std::ostringstream out;
    out << '[';
    const char* separator = "";
    for (const Document& document : table) {
        out << separator << '\n';
        write_result(out, document);
        separator = ",";
    }
    out << "\n]\n";
    std::cout << out.str();
    return std::cout.good() ? 0 : 1;
}
