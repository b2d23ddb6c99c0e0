// The command line, the exit prompt and the order of a run over several files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

constexpr const char* prompt = "\r\nPress <ENTER> to terminate...";

TEST(Driver, WithoutArgumentsOnlyPrompts) {
    TemporaryFolder folder;
    const RunResult result = run_binary({}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(Driver, StandardInputAtItsEndOrClosedEndsTheWaitAtOnce) {
    TemporaryFolder folder;
    folder.write("notes.txt", "text\n");
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(""), std::optional<std::string>(std::nullopt)}) {
        SCOPED_TRACE(input ? "empty standard input" : "closed standard input");
        const RunResult result = run_binary({"notes.txt"}, {folder.path(), input});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, prompt);
        EXPECT_EQ(folder.read("notes.html"), "text\r\n");
    }
}

TEST(Driver, WaitsAtThePromptUntilALineComes) {
    TemporaryFolder folder;
    folder.write("notes.txt", "$a$\n");
    RunningBinary run({"notes.txt"}, folder.path());
    ASSERT_TRUE(run.wait_for_prompt(std::chrono::seconds(30))) << run.error_so_far();
    EXPECT_EQ(run.error_so_far(), prompt);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.running());
    const RunResult result = run.finish("\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("notes.html"), "&alpha;\r\n");
}

TEST(Driver, AfterAnErrorTheMessageAndPromptAreOutBeforeTheWait) {
    TemporaryFolder folder;
    folder.write("notes.txt", "$/b$\n");
    RunningBinary run({"notes.txt"}, folder.path());
    ASSERT_TRUE(run.wait_for_prompt(std::chrono::seconds(30))) << run.error_so_far();
    EXPECT_EQ(run.error_so_far(),
              std::string("notes.txt:1:4 Invalid diacritic combination: b with acute ") + prompt);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.running());
    const RunResult result = run.finish("\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
}

// Standard input as a shared file shows how many of its bytes the prompt took.
TEST(Driver, TheReplyTakesOneLineOfAtMostThreeCharacters) {
    struct Case {
        std::string reply;
        off_t consumed;
    };
    const Case cases[] = {
        {"\nmore\n", 1},   {"ab\nmore\n", 3},  {"abc\nmore\n", 3},
        {"abcdefgh\n", 3}, {"a\r\nmore\n", 3},  // CR LF is one line end of a text stream
        {"xy", 2},                              // end of input ends the reply
    };
    TemporaryFolder folder;
    folder.write("notes.txt", "text\n");
    for (const Case& item : cases) {
        SCOPED_TRACE(::testing::PrintToString(item.reply));
        const std::filesystem::path reply = folder.write("reply", item.reply);
        const int descriptor = ::open(reply.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        RunOptions options{folder.path()};
        options.standard_input_descriptor = descriptor;
        const RunResult result = run_binary({"notes.txt"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, prompt);
        EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), item.consumed);
        ::close(descriptor);
    }
}

TEST(Driver, AnArgumentStartingWithADashIsAPath) {
    TemporaryFolder folder;
    RunResult result = run_binary({"-e"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("-e:0:0 Cannot open file -e for reading") + prompt);
    EXPECT_FALSE(folder.read("-e.html"));

    folder.write("-e", "$e$\n");
    result = run_binary({"-e"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("-e.html"), "&epsilon;\r\n");
}

TEST(Driver, ArgumentsSharingAnOutputAreConvertedInOrder) {
    TemporaryFolder folder;
    folder.write("a.txt", "first, a longer text\n");
    folder.write("a.text", "second\n");
    const RunResult result = run_binary({"a.txt", "a.text"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("a.html"), "second\r\n");
}

// The quotation marks alternate over the whole run, so the second conversion of the same file
// differs from the first, and the output shows that it was redone from scratch.
TEST(Driver, TheSameArgumentTwiceIsConvertedTwice) {
    TemporaryFolder folder;
    folder.write("quote.txt", "$\"$\n");
    RunResult result = run_binary({"quote.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(folder.read("quote.html"), "&ldquo;\r\n");

    result = run_binary({"quote.txt", "quote.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("quote.html"), "&rdquo;\r\n");
}

TEST(Driver, AnErrorInTheSecondFileStopsTheRunThere) {
    TemporaryFolder folder;
    folder.write("a.txt", "<p>$/epos$</p>\n");
    folder.write("b.txt", "<h1>Title</h1>\n<p>$l/ogos$ and $a/b$ rest\nmore\n");
    folder.write("c.txt", "third\n");
    folder.write("d.txt", "fourth\n");
    folder.write("d.html", "earlier output");
    const RunResult result = run_binary({"a.txt", "b.txt", "c.txt", "d.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("b.txt:2:21 Invalid diacritic combination: b with acute ") + prompt);
    EXPECT_EQ(folder.read("a.html"), "<p>&#x1f73;&pi;&omicron;&sigmaf;</p>\r\n")
        << "first output complete";
    EXPECT_EQ(folder.read("b.html"),
              "<h1>Title</h1>\r\n<p>&lambda;&#x1f79;&gamma;&omicron;&sigmaf; and &alpha;")
        << "second output holds what came before the error";
    EXPECT_FALSE(folder.read("c.html")) << "third output not created";
    EXPECT_EQ(folder.read("d.html"), "earlier output") << "later outputs not touched";
}

TEST(Driver, OpenFailuresNameTheirOwnArgument) {
    TemporaryFolder folder;
    folder.write("a.txt", "one\ntwo\n");
    const RunResult result = run_binary({"a.txt", "missing.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("missing.txt:0:0 Cannot open file missing.txt for reading") + prompt);
    EXPECT_EQ(folder.read("a.html"), "one\r\ntwo\r\n");
}

TEST(Driver, AMissingInputLeavesAnExistingOutputAlone) {
    TemporaryFolder folder;
    folder.write("page.html", "kept\n");
    const RunResult result = run_binary({"page.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_error,
              std::string("page.txt:0:0 Cannot open file page.txt for reading") + prompt);
    EXPECT_EQ(folder.read("page.html"), "kept\n");
}

TEST(Driver, OnlyTheFileNameLosesItsExtension) {
    TemporaryFolder folder;
    folder.write("site.old/notes", "a\n");
    folder.write("site.old/.profile", "b\n");
    folder.write("up", "c\n");
    std::filesystem::create_directory(folder.path() / "work.d");
    const RunResult result =
        run_binary({"../site.old/notes", "../site.old/.profile", "../up", "../work.d/../up.txt"},
                   {folder.path() / "work.d"});
    // The last one is missing: it shows that its prefix and message keep the path as given.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_error,
              std::string("../work.d/../up.txt:0:0 Cannot open file ../work.d/../up.txt for "
                          "reading") +
                  prompt);
    EXPECT_EQ(folder.read("site.old/notes.html"), "a\r\n");
    EXPECT_EQ(folder.read("site.old/.html"), "b\r\n");
    EXPECT_EQ(folder.read("up.html"), "c\r\n");
    EXPECT_FALSE(folder.read("site.html"));
    EXPECT_FALSE(folder.read("..html"));
}

TEST(Driver, PathsOfAnyLengthAreConverted) {
    TemporaryFolder folder;
    // 259 characters without a dot, so that only the output path is longer than 259.
    const std::string short_input = std::string(200, 'd') + "/" + std::string(58, 'n');
    // Far beyond, across several directories, with messages naming it whole.
    const std::string long_directory =
        std::string(250, 'x') + ".d/" + std::string(250, 'y') + "/" + std::string(250, 'z');
    const std::string long_input = long_directory + "/" + std::string(240, 'p') + ".txt";
    const std::string long_output = long_directory + "/" + std::string(240, 'p') + ".html";
    folder.write(short_input, "$a$\n");
    folder.write(long_input, "$/b$\n");
    const RunResult result = run_binary({short_input, long_input}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              long_input + ":1:4 Invalid diacritic combination: b with acute " + prompt);
    EXPECT_EQ(folder.read(short_input + ".html"), "&alpha;\r\n");
    EXPECT_EQ(folder.read(long_output), "");

    const std::string missing = long_directory + "/" + std::string(240, 'm');
    const RunResult failed = run_binary({missing}, {folder.path()});
    EXPECT_EQ(failed.standard_error,
              missing + ":0:0 Cannot open file " + missing + " for reading" + prompt);
}

struct ClosedStreamsCase {
    const char* redirections;
    const char* page;
    const char* converted;
};

const ClosedStreamsCase closed_streams_cases[] = {
    {">&- 2>&-", "x $/b$ y\n", "x "},
    {"<&- 2>&-", "x $/b$ y\n", "x "},
    {"<&- >&- 2>&-", "$a$\n", "&alpha;\r\n"},
};

// Runs each case's command line in `launcher`'s shell: "$0" is the program, "$1" the command.
void expect_closed_streams_not_taken(const std::string& launcher) {
    for (const ClosedStreamsCase& c : closed_streams_cases) {
        SCOPED_TRACE(c.redirections);
        TemporaryFolder folder;
        folder.write("page.txt", c.page);
        const std::string command = std::string("exec \"$0\" page.txt ") + c.redirections;
        const RunResult result =
            run_binary({"-c", launcher, POLYREF_BINARY, command}, {folder.path()}, "/bin/sh");
        EXPECT_EQ(folder.read("page.html"), c.converted);
        EXPECT_EQ(folder.read("page.txt"), c.page);
    }
}

// Started with standard streams closed, the program must not let an opened file take their
// place: the message and the prompt would be written into the converted page.
TEST(Driver, ClosedStandardStreamsAreNotTakenByFiles) {
    expect_closed_streams_not_taken("eval \"$1\"");
}

// The same where there is no /dev/null to fill them with: an empty /dev in a mount namespace.
TEST(Driver, ClosedStandardStreamsAreNotTakenByFilesWithoutTheNullDevice) {
    const std::string launcher =
        "exec unshare -m /bin/sh -c 'mount -t tmpfs none /dev && test ! -e /dev/null && "
        "eval \"$1\"' \"$0\" \"$1\"";
    const RunResult probe = run_binary(
        {"-c", "unshare -m /bin/sh -c 'mount -t tmpfs none /dev && test ! -e /dev/null'"}, {},
        "/bin/sh");
    if (probe.status != 0) {
        GTEST_SKIP() << "no mount namespace with an empty /dev here (unshare -m needs root): "
                     << probe.standard_error;
    }
    expect_closed_streams_not_taken(launcher);
}

}  // namespace
}  // namespace polyref::testing
