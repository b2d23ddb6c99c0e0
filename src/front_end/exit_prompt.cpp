#include "front_end/exit_prompt.hpp"

#include <cstdio>

#include "front_end/error_stream.hpp"

namespace polyref {

void exit_prompt() {
    write_error_text("\nPress <ENTER> to terminate...");
    // Unbuffered, so that no byte beyond the reply is taken from a shared standard input.
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
    constexpr int reply_characters = 3;
    int taken = 0;
    while (taken < reply_characters) {
        const int byte = std::fgetc(stdin);
        if (byte == EOF || byte == 26 || byte == '\n') {  // byte 26 ends a text stream
            return;
        }
        ++taken;
        if (byte == '\r') {
            // CR LF is one line end; a CR alone is a character of the reply, and so is what
            // follows it.
            const int after = std::fgetc(stdin);
            if (after == EOF || after == 26 || after == '\n') {
                return;
            }
            ++taken;
        }
    }
}

}  // namespace polyref
