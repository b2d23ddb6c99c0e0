// The documents the client has opened: their text as the client holds it, kept in step with
// incremental changes, and the mapping between byte offsets and the protocol's positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace polyref::lsp {

// What a position's character counts, as agreed at initialisation.
enum class PositionEncoding { utf8, utf16 };

// A place in a document: a line (counted from 0, lines ended by LF, CR LF or CR) and a character
// within it, in units of the encoding.
struct Position {
    std::int64_t line = 0;
    std::int64_t character = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

// An open document. The text is UTF-8, as the client sent it.
class Document {
  public:
    explicit Document(std::string text = {}, std::int64_t version = 0);

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] std::int64_t version() const { return version_; }
    void set_version(std::int64_t version) { version_ = version; }

    // Replaces the whole text.
    void replace_all(std::string text);
    // Replaces the bytes [begin, end) with `text`.
    void replace(std::size_t begin, std::size_t end, std::string_view text);

    // The byte offset of a position. A character past the end of its line means the line's end
    // and a line past the last means the end of the text; a character inside a UTF-8 sequence or
    // between the halves of a surrogate pair means the start of that character.
    [[nodiscard]] std::size_t offset_of(Position position, PositionEncoding encoding) const;
    // The position of a byte offset (at most the text's size).
    [[nodiscard]] Position position_of(std::size_t offset, PositionEncoding encoding) const;

    // The offset just after the character starting at `offset`.
    [[nodiscard]] std::size_t character_end(std::size_t offset) const;

    [[nodiscard]] std::size_t line_count() const { return line_starts_.size(); }

  private:
    // Adds the starts of the lines that begin in [from, to] of the current text, in order.
    void collect_line_starts(std::size_t from, std::size_t to,
                             std::vector<std::size_t>& into) const;
    [[nodiscard]] std::size_t line_end(std::size_t line) const;

    std::string text_;
    std::int64_t version_ = 0;
    std::vector<std::size_t> line_starts_;  // offsets where each line begins, the first at 0
};

}  // namespace polyref::lsp
