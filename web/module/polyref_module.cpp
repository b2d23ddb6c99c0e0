// The engine as a WebAssembly module: JavaScript copies a document into the module's memory,
// calls polyref_convert and reads the outcome through the accessors below, which stay valid
// until the next call. The outcome's details travel as one JSON record written here from the
// front-end layer's names, so JavaScript reads fields by name, never by position.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "front/messages.hpp"
#include "front/names.hpp"
#include "front/output_path.hpp"
#include "polyref/polyref.hpp"

namespace {

struct Outcome {
    polyref::Conversion conversion;
    std::string record;  // empty after a success
};

Outcome& last_outcome() {
    static Outcome outcome;
    return outcome;
}

// Strings are handed over as UTF-8; a byte that is not (the byte a mark error names may be any)
// becomes U+FFFD, as TextDecoder would make it.
std::string to_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json error_record(const polyref::Error& error, std::string_view input_name) {
    nlohmann::json marks = nlohmann::json::array();
    for (const std::string_view name : polyref::front::marks_of(error.marks)) {
        marks.push_back(name);
    }
    const std::string output_name =
        polyref::front::output_path_for(input_name, polyref::front::PathStyle::posix);
    return {
        {"kind", polyref::front::to_string(error.kind)},
        {"line", error.line},
        {"column", error.column},
        {"byte", error.byte},
        {"marks", std::move(marks)},
        {"passageLine", error.passage_line},
        {"passageColumn", error.passage_column},
        {"message", polyref::front::format_message(error, input_name, output_name)},
    };
}

// The names a page lists: error kinds, marks (in the order of their bits) and the keys.
std::string names_record() {
    nlohmann::json kinds = nlohmann::json::array();
    for (const polyref::ErrorKind kind : polyref::front::error_kinds) {
        kinds.push_back(polyref::front::to_string(kind));
    }
    nlohmann::json marks = nlohmann::json::array();
    for (const polyref::front::MarkName& mark : polyref::front::mark_names) {
        marks.push_back(mark.name);
    }
    nlohmann::json keys = nlohmann::json::array();
    for (const polyref::front::KeyListing& key : polyref::front::key_listing()) {
        nlohmann::json entry = {{"key", key.key}, {"role", polyref::front::to_string(key.role)}};
        if (key.role == polyref::front::KeyRole::mark) {
            entry["mark"] = polyref::front::to_string(key.mark);
        } else {
            entry["text"] = key.text;
        }
        if (!key.other_text.empty()) {
            entry["otherText"] = key.other_text;
        }
        keys.push_back(std::move(entry));
    }
    return to_json({{"kinds", kinds}, {"marks", marks}, {"keys", keys}});
}

}  // namespace

extern "C" {

// The names record, UTF-8 JSON: `{"kinds": [...], "marks": [...], "keys": [...]}`.
const char* polyref_names_data() {
    static const std::string names = names_record();
    return names.data();
}

std::size_t polyref_names_size() {
    return std::string_view(polyref_names_data()).size();
}

// Converts `size` bytes at `input` as a run over the one file `input_name` (fresh quotation-mark
// state each time).
void polyref_convert(const unsigned char* input, std::size_t size, const char* input_name,
                     std::size_t input_name_size) {
    Outcome& outcome = last_outcome();
    polyref::Converter converter;
    outcome.conversion = polyref::convert(converter, {reinterpret_cast<const char*>(input), size});
    outcome.record.clear();
    const polyref::Error& error = outcome.conversion.error;
    if (error.failed()) {
        outcome.record = to_json({{"error", error_record(error, {input_name, input_name_size})}});
    }
}

// The last conversion's output: as far as it got, after an error.
const char* polyref_output_data() {
    return last_outcome().conversion.output.data();
}

std::size_t polyref_output_size() {
    return last_outcome().conversion.output.size();
}

// The last conversion's record, UTF-8 JSON: `{"error": {...}}`; empty after a success.
const char* polyref_record_data() {
    return last_outcome().record.data();
}

std::size_t polyref_record_size() {
    return last_outcome().record.size();
}

// The name of the file the command line writes for `input_name`, NUL-terminated; valid until the
// next call.
const char* polyref_output_name(const char* input_name, std::size_t input_name_size) {
    static std::string name;
    name = polyref::front::output_path_for({input_name, input_name_size},
                                           polyref::front::PathStyle::posix);
    return name.c_str();
}

}  // extern "C"
