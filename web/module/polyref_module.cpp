// The engine as a WebAssembly module: JavaScript copies a document into the module's memory,
// calls polyref_convert and reads the outcome through the accessors below, which stay valid
// until the next call. The outcome's details travel as one JSON record written here from the
// front-end layer's names, so JavaScript reads fields by name, never by position.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "front/diagnostics.hpp"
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

nlohmann::json location_record(const polyref::front::Location& location) {
    if (location.line == 0) {
        return nullptr;
    }
    const auto counts = [](const polyref::front::TextCount& count) {
        return nlohmann::json{
            {"utf8", count.utf8}, {"utf16", count.utf16}, {"codePoints", count.code_points}};
    };
    return {
        {"line", location.line},
        {"column", location.column},
        {"offset", location.offset},
        {"textOffset", counts(location.text_offset)},
        {"textColumn", counts(location.text_column)},
    };
}

nlohmann::json error_record(const polyref::front::Diagnostic& diagnostic,
                            std::string_view input_name, std::string_view output_name) {
    const polyref::Error& error = diagnostic.error;
    nlohmann::json marks = nlohmann::json::array();
    for (const std::string_view name : polyref::front::marks_of(error.marks)) {
        marks.push_back(name);
    }
    return {
        {"kind", polyref::front::to_string(error.kind)},
        {"line", error.line},
        {"column", error.column},
        {"byte", error.byte},
        {"marks", std::move(marks)},
        {"passageLine", error.passage_line},
        {"passageColumn", error.passage_column},
        {"message", polyref::front::format_message(error, input_name, output_name)},
        {"hint",
         diagnostic.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(diagnostic.hint)},
        {"at", location_record(diagnostic.at)},
        {"passage", location_record(diagnostic.passage)},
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
// state each time); with `all`, goes on after mark errors to find every one. `encoding` (a label,
// e.g. "utf-8") says how positions in the decoded text are counted. Returns false, converting
// nothing, when the encoding is not one the layer knows.
bool polyref_convert(const unsigned char* input, std::size_t size, const char* input_name,
                     std::size_t input_name_size, bool all, const char* encoding,
                     std::size_t encoding_size) {
    Outcome& outcome = last_outcome();
    outcome.record.clear();
    const auto known = polyref::front::encoding_from_label({encoding, encoding_size});
    if (!known) {
        outcome.conversion = {};
        return false;
    }
    const std::string_view document{reinterpret_cast<const char*>(input), size};
    polyref::front::Diagnosis diagnosis = polyref::front::diagnose(document, {*known, all});
    outcome.conversion = std::move(diagnosis.conversion);
    if (diagnosis.diagnostics.empty() && !all) {
        return true;
    }
    const std::string_view name{input_name, input_name_size};
    const std::string output_name =
        polyref::front::output_path_for(name, polyref::front::PathStyle::posix);
    nlohmann::json record = {{"error", nullptr}};
    if (!diagnosis.diagnostics.empty()) {
        record["error"] = error_record(diagnosis.diagnostics.front(), name, output_name);
    }
    if (all) {
        nlohmann::json errors = nlohmann::json::array();
        for (const polyref::front::Diagnostic& diagnostic : diagnosis.diagnostics) {
            errors.push_back(error_record(diagnostic, name, output_name));
        }
        record["errors"] = std::move(errors);
    }
    outcome.record = to_json(record);
    return true;
}

// The last conversion's output: as far as it got, after an error.
const char* polyref_output_data() {
    return last_outcome().conversion.output.data();
}

std::size_t polyref_output_size() {
    return last_outcome().conversion.output.size();
}

// The last conversion's record, UTF-8 JSON: `{"error": {...}, "errors": [...]}` (errors only when
// all were asked for); empty after a success when they were not.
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
