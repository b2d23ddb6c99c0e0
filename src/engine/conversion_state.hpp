// The one record that a conversion run works on, and the byte source and sink it is bound to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace polyref {

// Where raw input bytes come from: a file, a pipe, or memory.
struct ByteSource {
    void* context = nullptr;
    // Fills up to `capacity` bytes; returns how many, 0 at the end of the input, -1 on a read
    // error.
    std::ptrdiff_t (*read)(void* context, unsigned char* into, std::size_t capacity) = nullptr;
};

// Where converted bytes go. Returns false when the bytes could not all be written.
struct ByteSink {
    void* context = nullptr;
    bool (*write)(void* context, const unsigned char* bytes, std::size_t size) = nullptr;
};

inline constexpr std::size_t input_block_size = std::size_t{64} * 1024;
// Raw bytes kept in front of each new block, so that a line feed can look back at a carriage
// return and a carriage-return-line-feed pair can be taken back, across block boundaries.
inline constexpr std::size_t input_history = 2;

inline constexpr std::size_t output_block_size = std::size_t{128} * 1024;
// Room always left at the end of the output buffer: the longest text written for one input byte
// or pair fits in it, so the passage loop checks for space once per byte.
inline constexpr std::size_t output_slack = 64;

// Text-stream reading over a ByteSource: CR LF is delivered as LF, byte 26 ends the input.
struct InputStream {
    ByteSource source;
    std::vector<unsigned char> buffer;
    unsigned char* next = nullptr;   // next raw byte to deliver
    unsigned char* limit = nullptr;  // end of the raw bytes available (cut at a byte 26)
    std::int64_t buffer_offset = 0;  // input offset of buffer[0]
    bool source_done = false;        // nothing more will come from the source
    int last_line_end_size = 1;      // raw bytes of the last line feed read: 1, or 2 for CR LF
};

// Text-stream writing over a ByteSink: every line feed goes out as CR LF.
struct OutputStream {
    ByteSink sink;
    std::vector<unsigned char> buffer;
    unsigned char* next = nullptr;
    unsigned char* limit = nullptr;  // buffer end minus output_slack
    std::string_view path;           // named by the message of a failed write
    bool failed = false;             // a write failed: later flushes are dropped
};

// The place just after the last value read: the prefix of every fatal message.
// The column is derived from the input offset, so bulk copies need not count bytes.
struct SourcePosition {
    std::string_view path;
    std::int64_t line = 0;
    std::int64_t line_start = 0;           // input offset just after the last line feed
    std::int64_t previous_line_start = 0;  // restored when a line feed is taken back
};

// The pending marks of a passage, one bit each, in MarkMask encoding.
struct MarkSet {
    unsigned mask = 0;
};

struct ConversionState {
    static constexpr unsigned char escape_char = '$';
    InputStream input;
    OutputStream output;
    SourcePosition position;
    int quote_open = 0;
    MarkSet marks;
};

// A fatal error: the whole message, position prefix included, as the error stream must show it
// (line feeds still bare; the error stream turns them into CR LF).
struct ConversionFailure {
    std::string message;
};

// Gives the state its buffers; done once per run, never per file.
void prepare_state(ConversionState& state);

// Binds the streams to a new input and output and starts the position at line 1, column 1.
void start_conversion(ConversionState& state, ByteSource source, ByteSink sink,
                      std::string_view input_path, std::string_view output_path);

inline constexpr int end_of_input = -1;

}  // namespace polyref
