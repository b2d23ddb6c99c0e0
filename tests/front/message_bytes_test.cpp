// The error stream's line-end rule, shared by the command line and the module.
#include <gtest/gtest.h>

#include <string>

#include "front/message_bytes.hpp"

namespace polyref::front {
namespace {

using namespace std::string_literals;

TEST(MessageBytes, WriteEachLineFeedAsCarriageReturnLineFeed) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\n", "a\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"x:2:1 Cannot mix different accents: \n with acute grave \n",
         "x:2:1 Cannot mix different accents: \r\n with acute grave \r\n"},
        // A carriage return of the message stays as it is, before a line feed too.
        {"a\r\nb\r", "a\r\r\nb\r"},
        {"\0\n\xff"s, "\0\r\n\xff"s},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(message_bytes(text), bytes);
    }
}

}  // namespace
}  // namespace polyref::front
