#include "cli/exit_prompt.hpp"

#include "cli/error_stream.hpp"

namespace polyref::cli {

void exit_prompt(Console& console) {
    write_error_text(console, exit_prompt_text);
    constexpr int reply_characters = 3;
    constexpr int end_of_file = 26;  // byte 26 ends a text stream
    int taken = 0;
    while (taken < reply_characters) {
        const int byte = console.read_input_byte();
        if (byte < 0 || byte == end_of_file || byte == '\n') {
            return;
        }
        ++taken;
        if (byte == '\r') {
            // CR LF is one line end; a CR alone is a character of the reply, and so is what
            // follows it.
            const int after = console.read_input_byte();
            if (after < 0 || after == end_of_file || after == '\n') {
                return;
            }
            ++taken;
        }
    }
}

}  // namespace polyref::cli
