// The base protocol's framing: messages are a header block (`Content-Length: N`, optionally
// `Content-Type`, each line ended by CR LF, the block by an empty line) and N bytes of JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace polyref::lsp {

// One unit taken off the input stream.
struct Frame {
    enum class Kind {
        message,     // `body` holds the content
        bad_header,  // a header block without a usable Content-Length, dropped
        too_large,   // content longer than the reader takes, skipped without being kept
    };
    Kind kind = Kind::message;
    std::string body;     // the content, for messages
    std::string problem;  // what was wrong, for the other kinds
};

// Cuts a byte stream into frames. Bytes arrive in pieces of any size; memory stays bounded by
// the largest content it accepts.
class FrameReader {
  public:
    explicit FrameReader(std::size_t max_content = default_max_content) : max_(max_content) {}

    void feed(std::string_view bytes);

    // The next complete frame, or nothing until more bytes are fed.
    std::optional<Frame> next();

    // Whether a header or content has been started and not finished.
    [[nodiscard]] bool inside_frame() const;

    // 256 MiB: far beyond any page, small enough to hold without harm.
    static constexpr std::size_t default_max_content = std::size_t{256} << 20U;
    // A header block longer than this is not a header.
    static constexpr std::size_t max_header = 8192;

  private:
    enum class State { header, content, skipping };

    std::optional<Frame> take_header();
    void drop_front(std::size_t count);

    std::size_t max_;
    std::string buffer_;
    std::size_t start_ = 0;  // the unread bytes begin here
    State state_ = State::header;
    std::size_t remaining_ = 0;  // content bytes still to come (content, skipping)
};

// The header block and content of one outgoing message.
std::string frame_message(std::string_view body);

}  // namespace polyref::lsp
