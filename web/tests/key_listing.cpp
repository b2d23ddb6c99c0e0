// The front-end layer's key listing as JSON, each key with what the keys panel must show for it:
// the characters the converter's references stand for, decoded from the same tables.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "front/names.hpp"
#include "text/characters.hpp"
#include "text/utf8.hpp"

namespace {

// UTF-8 of the characters of a run of references.
std::string characters_of(std::string_view texts) {
    std::string characters;
    auto append = [&characters](std::string_view reference) {
        polyref::text::append_utf8(characters, polyref::text::reference_character(reference));
    };
    polyref::text::visit_references(texts, append);
    return characters;
}

}  // namespace

int main() {
    // Each key with what the panel shows for it: the characters of its text, and of its other
    // text after a space (sigma's final form, the closing quotation mark); a mark by its name.
    nlohmann::json keys = nlohmann::json::array();
    for (const polyref::front::KeyListing& key : polyref::front::key_listing()) {
        const bool mark = key.role == polyref::front::KeyRole::mark;
        std::string shows =
            mark ? std::string(polyref::front::to_string(key.mark)) : characters_of(key.text);
        if (!key.other_text.empty()) {
            shows += ' ' + characters_of(key.other_text);
        }
        keys.push_back({{"key", key.key}, {"mark", mark}, {"shows", std::move(shows)}});
    }
    std::cout << keys.dump() << '\n';
    return 0;
}
