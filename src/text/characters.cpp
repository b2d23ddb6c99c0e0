#include "text/characters.hpp"

#include <cstring>

#include "text/utf8.hpp"

namespace polyref::text {

char32_t written_reference_character(std::string_view text) {
    const auto* begin = WrittenReferences.rows.begin();
    const auto* end = begin + WrittenReferences.size;
    const auto* row = std::lower_bound(
        begin, end, text, [](const WrittenReference& a, std::string_view b) { return a.text < b; });
    return row != end && row->text == text ? row->code_point : 0;
}

namespace {

// Appends `reference` as its character when the converter writes it, else as it is.
void put_reference(std::string_view reference, std::string& out) {
    if (const char32_t code_point = written_reference_character(reference); code_point != 0) {
        append_utf8(out, code_point);
    } else {
        out.append(reference);
    }
}

}  // namespace

void CharacterWriter::put(std::string_view chunk, std::string& out) {
    // Finish a reference begun in an earlier chunk.
    while (pending_size_ != 0 && !chunk.empty()) {
        const char c = chunk.front();
        if (c == '&') {  // a new reference begins: the one waiting was none
            out.append(pending_.data(), pending_size_);
            pending_size_ = 0;
            break;
        }
        pending_[pending_size_++] = c;
        chunk.remove_prefix(1);
        if (c == ';' || pending_size_ > WrittenReferences.longest_text) {
            put_reference({pending_.data(), pending_size_}, out);
            pending_size_ = 0;
        }
    }
    while (!chunk.empty()) {
        const std::size_t amp = chunk.find('&');
        out.append(chunk.substr(0, amp));
        if (amp == std::string_view::npos) {
            return;
        }
        chunk.remove_prefix(amp);
        // A reference ends at its `;`; a text longer than the longest one is none.
        const std::string_view window = chunk.substr(0, WrittenReferences.longest_text);
        const std::size_t semicolon = window.find(';', 1);
        const std::size_t next_amp = window.find('&', 1);
        if (semicolon != std::string_view::npos && semicolon < next_amp) {
            put_reference(chunk.substr(0, semicolon + 1), out);
            chunk.remove_prefix(semicolon + 1);
        } else if (next_amp != std::string_view::npos ||
                   window.size() == WrittenReferences.longest_text) {
            out.push_back('&');
            chunk.remove_prefix(1);
        } else {  // cut by the chunk's end
            std::memcpy(pending_.data(), chunk.data(), chunk.size());
            pending_size_ = chunk.size();
            return;
        }
    }
}

void CharacterWriter::finish(std::string& out) {
    out.append(pending_.data(), pending_size_);
    pending_size_ = 0;
}

std::string references_to_text(std::string_view converted) {
    std::string out;
    out.reserve(converted.size());
    CharacterWriter writer;
    writer.put(converted, out);
    writer.finish(out);
    return out;
}

}  // namespace polyref::text
