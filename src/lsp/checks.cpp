#include "lsp/checks.hpp"

#include <cstring>

#include "front/messages.hpp"
#include "front/names.hpp"
#include "text/characters.hpp"

namespace polyref::lsp {

namespace {

constexpr char escape = '$';
constexpr char end_of_text = 26;  // the converter reads nothing after it

bool discard(void* /*context*/, const unsigned char* /*bytes*/, std::size_t /*size*/) {
    return true;
}

struct TextSource {
    std::string_view rest;
};

std::ptrdiff_t read_text(void* context, unsigned char* into, std::size_t capacity) {
    auto& source = *static_cast<TextSource*>(context);
    const std::size_t count = std::min(capacity, source.rest.size());
    if (count != 0) {
        std::memcpy(into, source.rest.data(), count);
        source.rest.remove_prefix(count);
    }
    return static_cast<std::ptrdiff_t>(count);
}

// The offset of the converter's line and column (1-based; the column counts bytes, lines end at
// LF or CR LF): the place just after the byte it names.
std::size_t offset_after(std::string_view text, std::int64_t line, std::int64_t column) {
    std::size_t start = 0;
    for (std::int64_t at = 1; at < line; ++at) {
        const std::size_t line_feed = text.find('\n', start);
        if (line_feed == std::string_view::npos) {
            return text.size();
        }
        start = line_feed + 1;
    }
    return std::min(text.size(), start + static_cast<std::size_t>(column - 1));
}

// The byte just before the place the converter names: a line end when the place starts a line.
std::size_t offset_before(std::string_view text, std::int64_t line, std::int64_t column) {
    std::size_t after = offset_after(text, line, column);
    if (after >= 2 && column == 1 && text[after - 1] == '\n' && text[after - 2] == '\r') {
        return after - 2;
    }
    return after == 0 ? 0 : after - 1;
}

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

std::vector<Finding> Checker::check(std::string_view text) {
    std::vector<Finding> findings;
    converter_.set_quote_open(false);
    TextSource source{text};
    const Error error =
        converter_.convert(ByteSource{&source, read_text}, ByteSink{nullptr, discard});
    if (error.kind < ErrorKind::mixed_breathings || error.kind > ErrorKind::invalid_combination) {
        return findings;
    }
    // The buffered output is not wanted; hand it to the discarding sink.
    (void)converter_.flush_after_error();
    Finding finding;
    finding.offset = offset_before(text, error.line, error.column);
    finding.passage_offset = offset_after(text, error.passage_line, error.passage_column);
    const std::string line = front::format_message(error, "", "");
    finding.message = line.substr(line.find(' ') + 1);
    finding.code = std::string(front::to_string(error.kind));
    const std::size_t after_dollar = finding.passage_offset + 1;
    finding.dollar_before_digit = after_dollar < text.size() && is_digit(text[after_dollar]);
    findings.push_back(std::move(finding));
    return findings;
}

std::optional<Passage> Checker::passage_at(std::string_view text, std::size_t offset) {
    const std::size_t stop = text.find(end_of_text);
    if (stop != std::string_view::npos) {
        text = text.substr(0, stop);
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find(escape, at);
        if (open == std::string_view::npos || open > offset) {
            return std::nullopt;
        }
        if (open + 1 < text.size() && text[open + 1] == escape) {
            at = open + 2;  // `$$`, a dollar sign outside any passage
            continue;
        }
        const std::size_t close = text.find(escape, open + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        if (offset < end || (close == std::string_view::npos && offset == end)) {
            return Passage{open, end};
        }
        at = end;
    }
    return std::nullopt;
}

std::string Checker::greek_of(std::string_view text, Passage passage) {
    // The quotation marks of the passages before this one decide which mark its `"` write.
    converter_.set_quote_open(false);
    TextSource before{text.substr(0, passage.begin)};
    (void)converter_.convert(ByteSource{&before, read_text}, ByteSink{nullptr, discard});
    const Conversion converted =
        convert(converter_, text.substr(passage.begin, passage.end - passage.begin));
    return text::references_to_text(converted.output);
}

}  // namespace polyref::lsp
