// Inputs and outputs that are not plain files, or that fail: every fault stops the run with a
// positioned message and status 1, and nothing that was there is destroyed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* prompt = "\r\nPress <ENTER> to terminate...";

// True when `error` is "path:LINE:COLUMN message" and the prompt, LINE and COLUMN in plain decimal.
bool is_positioned_message(const std::string& error, const std::string& path,
                           const std::string& message) {
    const std::string end = " " + message + prompt;
    if (!error.starts_with(path + ":") || !error.ends_with(end) ||
        error.size() < path.size() + 1 + end.size()) {
        return false;
    }
    const std::string position =
        error.substr(path.size() + 1, error.size() - path.size() - 1 - end.size());
    const auto colon = position.find(':');
    auto is_number = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
               (text == "0" || text[0] != '0');
    };
    return colon != std::string::npos && is_number(position.substr(0, colon)) &&
           is_number(position.substr(colon + 1));
}

TEST(OutputFaults, AWriteToAFullDeviceStopsTheRun) {
    TemporaryFolder folder;
    folder.write("small.txt", "<p>$a$</p>\n");
    fs::create_symlink("/dev/full", folder.path() / "small.html");
    RunResult result = run_binary({"small.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(
        is_positioned_message(result.standard_error, "small.txt", "Cannot write file small.html"))
        << result.standard_error;

    // Output far beyond one buffer fails while the input is still being read; the run stops
    // there and the next file is not converted.
    std::string large;
    while (large.size() < 4 * 1024 * 1024) {
        large += "<p>plain text and a passage: $l/ogos$</p>\n";
    }
    folder.write("large.txt", large);
    folder.write("next.txt", "next\n");
    fs::create_symlink("/dev/full", folder.path() / "large.html");
    result = run_binary({"large.txt", "next.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(
        is_positioned_message(result.standard_error, "large.txt", "Cannot write file large.html"))
        << result.standard_error;
    EXPECT_FALSE(folder.read("next.html"));
}

TEST(OutputFaults, ADirectoryAtTheOutputPathCannotBeOpened) {
    TemporaryFolder folder;
    folder.write("page.txt", "$a$\n");
    fs::create_directory(folder.path() / "page.html");
    const RunResult result = run_binary({"page.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("page.txt:0:0 Cannot open file page.html for writing") + prompt);
    EXPECT_EQ(folder.read("page.txt"), "$a$\n");
    EXPECT_TRUE(fs::is_empty(folder.path() / "page.html"));
}

TEST(InputFaults, ADirectoryIsNoInput) {
    for (const std::string argument : {"chapter.d", "chapter.d/"}) {
        SCOPED_TRACE(argument);
        TemporaryFolder folder;
        fs::create_directory(folder.path() / "chapter.d");
        const RunResult result = run_binary({argument}, {folder.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error,
                  argument + ":0:0 Cannot open file " + argument + " for reading" + prompt);
        EXPECT_FALSE(fs::exists(folder.path() / "chapter.html"));
        EXPECT_TRUE(fs::is_empty(folder.path() / "chapter.d"));
    }
}

// The process's own memory at address 0 is never mapped: reading it fails with an I/O error.
TEST(InputFaults, AReadErrorStopsTheRun) {
    const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    }
    char byte = 0;
    const bool fails = ::read(probe, &byte, 1) < 0;
    ::close(probe);
    if (!fails) {
        GTEST_SKIP() << "reading /proc/self/mem at 0 does not fail here";
    }
    TemporaryFolder folder;
    folder.write("first.txt", "first\n");
    fs::create_symlink("/proc/self/mem", folder.path() / "memory.txt");
    folder.write("last.txt", "last\n");
    const RunResult result = run_binary({"first.txt", "memory.txt", "last.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("memory.txt:1:1 Cannot read file memory.txt") + prompt);
    EXPECT_EQ(folder.read("first.html"), "first\r\n");
    EXPECT_EQ(folder.read("memory.html"), "");
    EXPECT_FALSE(folder.read("last.html"));
}

std::optional<std::string> regular_file_bytes(const fs::path& path) {
    return fs::is_regular_file(path) ? read_file_bytes(path) : std::nullopt;
}

struct OverwriteCase {
    const char* name;
    // Lays out the folder; the run is then given "first.txt" and `argument`.
    std::function<void(const TemporaryFolder&)> lay_out;
    std::string argument;
};

TEST(InputFaults, AnOutputThatIsTheInputIsRefused) {
    const std::string content = "<p>$a$ must survive</p>\r\n";
    const OverwriteCase cases[] = {
        {"same name", [&](const TemporaryFolder& f) { f.write("page.html", content); },
         "page.html"},
        {"same name, missing", [](const TemporaryFolder&) {}, "ghost.html"},
        {"same name, other spelling",
         [&](const TemporaryFolder& f) { f.write("page.html", content); }, "./page.html"},
        {"hard link",
         [&](const TemporaryFolder& f) {
             f.write("page.txt", content);
             fs::create_hard_link(f.path() / "page.txt", f.path() / "page.html");
         },
         "page.txt"},
        {"output a symbolic link to the input",
         [&](const TemporaryFolder& f) {
             f.write("page.txt", content);
             fs::create_symlink("page.txt", f.path() / "page.html");
         },
         "page.txt"},
        {"input a symbolic link to the output",
         [&](const TemporaryFolder& f) {
             f.write("page.html", content);
             fs::create_symlink("page.html", f.path() / "page.txt");
         },
         "page.txt"},
        {"through a linked directory",
         [&](const TemporaryFolder& f) {
             f.write("real/page.txt", content);
             fs::create_directory_symlink("real", f.path() / "alias");
             fs::create_symlink("../alias/page.txt", f.path() / "real/page.html");
         },
         "alias/page.txt"},
    };
    for (const OverwriteCase& item : cases) {
        SCOPED_TRACE(item.name);
        TemporaryFolder folder;
        folder.write("first.txt", "$b$\n");
        item.lay_out(folder);
        std::vector<std::pair<fs::path, std::optional<std::string>>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            files.emplace_back(entry.path(), regular_file_bytes(entry.path()));
        }
        const RunResult result = run_binary({"first.txt", item.argument}, {folder.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error,
                  item.argument + ":0:0 Cannot overwrite input file " + item.argument + prompt);
        EXPECT_EQ(folder.read("first.html"), "&beta;\r\n");
        // Nothing else created or changed.
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            if (entry.path().filename() != "first.html") {
                ++count;
            }
        }
        EXPECT_EQ(count, files.size());
        for (const auto& [path, bytes] : files) {
            EXPECT_EQ(regular_file_bytes(path), bytes) << path;
        }
    }
}

// A FIFO is read as a stream; pieces come apart at awkward places (inside a CR LF pair, between
// two escape characters, after a sigma) so that reads end there.
TEST(InputFaults, AFifoIsConvertedAsAStream) {
    TemporaryFolder folder;
    make_fifo(folder.path() / "stream.txt");
    const std::vector<std::string> pieces = {"<p>$a", "s$ x\r", "\n$", "$ and $lo", "go",
                                             "s",     "$\r",    "\n",  "$\"$\n"};
    bool written = false;
    std::thread writer([&] {
        const int descriptor =
            open_fifo_for_writing(folder.path() / "stream.txt", std::chrono::seconds(30));
        if (descriptor < 0) {
            return;
        }
        written = true;
        for (const std::string& piece : pieces) {
            written = write_all(descriptor, piece.data(), piece.size()) && written;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(descriptor);
    });
    const RunResult result = run_binary({"stream.txt"}, {folder.path()});
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("stream.html"),
              "<p>&alpha;&sigmaf; x\r\n$ and &lambda;&omicron;&gamma;&omicron;&sigmaf;\r\n"
              "&ldquo;\r\n");
}

// A passage error whose partial output then cannot be written: the passage message stands, and
// the failed completion of the output after the prompt is not reported (nor may it touch freed
// memory: this case runs under AddressSanitizer with the asan preset).
TEST(OutputFaults, APassageErrorBeforeAnOutputThatCannotBeWritten) {
    TemporaryFolder folder;
    const std::string name = "a_rather_long_input_file_name";
    folder.write(name + ".txt", "<p>$/b$</p>\n");
    fs::create_symlink("/dev/full", folder.path() / (name + ".html"));
    const RunResult result = run_binary({name + ".txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              name + ".txt:1:7 Invalid diacritic combination: b with acute " + prompt);
}

// The output name is swapped between a link to the input and nothing, as a sync tool or another
// user might, while the program runs: whatever it finds opened, the input is never emptied.
TEST(InputFaults, AnOutputLinkSwappedInDuringTheRunNeverEmptiesTheInput) {
    TemporaryFolder folder;
    const std::string page = "<p>$l/ogos$</p>\n";
    folder.write("x.txt", page);
    const fs::path output = folder.path() / "x.html";
    const fs::path link = folder.path() / "link";
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        std::error_code ignored;
        while (!done) {
            fs::create_symlink("x.txt", link, ignored);
            fs::rename(link, output, ignored);  // atomically: the output name is the input now
            fs::remove(output, ignored);
        }
    });
    int refused = 0;
    for (int run = 0; run < 300; ++run) {
        const RunResult result = run_binary({"x.txt"}, {folder.path()});
        refused += result.status == 1 ? 1 : 0;
        if (folder.read("x.txt") != page) {
            ADD_FAILURE() << "the input was changed in run " << run << ": "
                          << result.standard_error;
            break;
        }
    }
    done = true;
    swapper.join();
    RecordProperty("refused", refused);
}

}  // namespace
}  // namespace polyref::testing
