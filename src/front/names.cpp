#include "front/names.hpp"

#include <string>

#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"

namespace polyref::front {

std::string_view to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::none:
            return "none";
        case ErrorKind::read_failed:
            return "read_failed";
        case ErrorKind::write_failed:
            return "write_failed";
        case ErrorKind::mixed_breathings:
            return "mixed_breathings";
        case ErrorKind::mixed_accents:
            return "mixed_accents";
        case ErrorKind::too_many_marks:
            return "too_many_marks";
        case ErrorKind::invalid_combination:
            return "invalid_combination";
        case ErrorKind::input_not_opened:
            return "input_not_opened";
        case ErrorKind::output_not_opened:
            return "output_not_opened";
        case ErrorKind::output_is_input:
            return "output_is_input";
    }
    return "unknown";
}

std::string_view to_string(Mark mark) {
    for (const MarkName& entry : mark_names) {
        if (entry.mark == mark) {
            return entry.name;
        }
    }
    return "unknown";
}

std::string_view to_string(KeyRole role) {
    switch (role) {
        case KeyRole::letter:
            return "letter";
        case KeyRole::sigma:
            return "sigma";
        case KeyRole::mark:
            return "mark";
        case KeyRole::doubling:
            return "doubling";
        case KeyRole::quotation:
            return "quotation";
    }
    return "unknown";
}

std::vector<std::string_view> marks_of(unsigned marks) {
    std::vector<std::string_view> names;
    for (const MarkName& entry : mark_names) {
        if ((marks & static_cast<unsigned>(entry.mark)) != 0) {
            names.push_back(entry.name);
        }
    }
    return names;
}

std::vector<KeyListing> key_listing() {
    using engine::KeyAction;
    std::vector<KeyListing> keys;
    for (int byte = engine::letter_table_first; byte <= engine::letter_table_last; ++byte) {
        const auto key = static_cast<unsigned char>(byte);
        const std::string_view text = engine::LetterTable[key - engine::letter_table_first];
        if (!text.empty()) {
            keys.push_back({std::string(1, static_cast<char>(key)), KeyRole::letter, text, {}, {}});
            continue;
        }
        const std::int16_t row_index = engine::key_row_index[key];
        if (row_index == engine::no_key_row) {
            continue;
        }
        const engine::KeyRow& row = engine::KeyTable[static_cast<std::size_t>(row_index)];
        switch (row.action) {
            case KeyAction::quotation_mark:
                keys.push_back({std::string(1, static_cast<char>(key)),
                                KeyRole::quotation,
                                engine::quotation_mark_texts[0],
                                engine::quotation_mark_texts[1],
                                {}});
                break;
            case KeyAction::doubling:
                keys.push_back({std::string(2, static_cast<char>(key)),
                                KeyRole::doubling,
                                row.pair_text,
                                {},
                                {}});
                break;
            case KeyAction::mark:
                keys.push_back(
                    {std::string(1, static_cast<char>(key)), KeyRole::mark, {}, {}, row.mark});
                break;
            case KeyAction::sigma:
                keys.push_back({std::string(1, static_cast<char>(key)),
                                KeyRole::sigma,
                                engine::medial_sigma_text,
                                engine::final_sigma_text,
                                {}});
                break;
        }
    }
    return keys;
}

}  // namespace polyref::front
