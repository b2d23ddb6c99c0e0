// Inputs of several gibibytes, streamed through FIFOs so that nothing of that size touches the
// disk: the conversion must run in constant memory, and positions must not wrap at 2^31.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

constexpr std::int64_t gibibyte = std::int64_t{1} << 30;
constexpr auto run_limit = std::chrono::minutes(10);
// A small C++ program's own footprint plus the conversion's fixed buffers.
constexpr long resident_limit_kib = 8 * 1024;

// Feeds `input` to a FIFO from a thread, in pieces that `next_piece` hands out until it returns
// an empty view.
class FifoWriter {
  public:
    FifoWriter(std::filesystem::path fifo, std::function<std::string_view()> next_piece)
        : thread_([this, fifo, next_piece] {
              const int descriptor = open_fifo_for_writing(fifo, std::chrono::seconds(60));
              if (descriptor < 0) {
                  return;
              }
              opened_ = true;
              for (std::string_view piece = next_piece(); !piece.empty(); piece = next_piece()) {
                  if (!write_all(descriptor, piece.data(), piece.size())) {
                      failed_ = true;
                      break;
                  }
              }
              ::close(descriptor);
          }) {}
    ~FifoWriter() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool succeeded() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return opened_ && !failed_;
    }

  private:
    bool opened_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// Reads a FIFO from a thread to its end, handing every block to `take`.
class FifoReader {
  public:
    FifoReader(std::filesystem::path fifo, std::function<void(const char*, std::size_t)> take)
        : fifo_(std::move(fifo)), thread_([this, take] {
              const int descriptor = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);
              if (descriptor < 0) {
                  return;
              }
              std::string block(1 << 20, '\0');
              ssize_t got = 0;
              while ((got = ::read(descriptor, block.data(), block.size())) != 0) {
                  if (got < 0) {
                      if (errno == EINTR) {
                          continue;
                      }
                      break;
                  }
                  take(block.data(), static_cast<std::size_t>(got));
              }
              ::close(descriptor);
          }) {}
    // Waits for the end of the stream. If the program never opened the FIFO, opening it here
    // for writing releases the reader's open.
    void join() {
        if (!thread_.joinable()) {
            return;
        }
        const int release = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0) {
            ::close(release);
        }
        thread_.join();
    }
    ~FifoReader() { join(); }

  private:
    std::filesystem::path fifo_;
    std::thread thread_;
};

struct LargeRun {
    RunResult result;
    long peak_resident_kib = -1;
    bool prompted = false;
};

// Runs the binary on `argument` and, once it waits at the prompt (its work done), measures its
// memory and lets it end.
LargeRun run_and_measure(const TemporaryFolder& folder, const std::string& argument) {
    LargeRun run;
    RunningBinary binary({argument}, folder.path());
    run.prompted = binary.wait_for_prompt(run_limit);
    run.peak_resident_kib = binary.peak_resident_kib();
    run.result = binary.finish("\n");
    return run;
}

class LargeStreams : public ::testing::Test {
  protected:
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(LargeStreams, MoreThanFourGibibytesConvertInConstantMemory) {
    // One round of the input: mostly plain text, with passages, both line ends, and quotation
    // marks in pairs so that every round converts alike.
    std::string round_input;
    std::string round_output;
    auto add = [&](const std::string& input, const std::string& output) {
        round_input += input;
        round_output += output;
    };
    for (int line = 0; line < 12; ++line) {
        add("<p>Plain text of a page, line " + std::to_string(line) +
                ", long enough to be the bulk of it: 0123456789 abcdefghij ABCDEFGHIJ.</p>\n",
            "<p>Plain text of a page, line " + std::to_string(line) +
                ", long enough to be the bulk of it: 0123456789 abcdefghij ABCDEFGHIJ.</p>\r\n");
    }
    add("<p>$\"m^hnin >/aeide\"$ and $$5 -- $l/ogos$</p>\r\n",
        "<p>&ldquo;&mu;&#x1fc6;&nu;&iota;&nu; &#x1f04;&epsilon;&iota;&delta;&epsilon;&rdquo; and "
        "$5 "
        "-- &lambda;&#x1f79;&gamma;&omicron;&sigmaf;</p>\r\n");
    add("tail without line feed, then $</|Adhs$ ",
        "tail without line feed, then &#x1f8d;&delta;&eta;&sigmaf; ");

    // Whole rounds in a block of about 1 MiB, written again and again.
    std::string block;
    while (block.size() < (1 << 20)) {
        block += round_input;
    }
    const std::int64_t rounds_per_block =
        static_cast<std::int64_t>(block.size() / round_input.size());
    const std::int64_t blocks = (4 * gibibyte) / static_cast<std::int64_t>(block.size()) + 2;
    const std::int64_t rounds = blocks * rounds_per_block;
    ASSERT_GT(rounds * static_cast<std::int64_t>(round_input.size()), 4 * gibibyte);

    TemporaryFolder folder;
    make_fifo(folder.path() / "big.txt");
    make_fifo(folder.path() / "big.html");

    // The output is compared with the expected rounds as it streams past.
    std::string expected;
    while (expected.size() < (2 << 20)) {
        expected += round_output;
    }
    std::int64_t received = 0;
    std::int64_t first_difference = -1;
    FifoReader reader(folder.path() / "big.html", [&](const char* bytes, std::size_t size) {
        const auto phase =
            static_cast<std::size_t>(received % static_cast<std::int64_t>(round_output.size()));
        if (first_difference < 0 && std::memcmp(bytes, expected.data() + phase, size) != 0) {
            first_difference = received;
        }
        received += static_cast<std::int64_t>(size);
    });
    std::int64_t written_blocks = 0;
    FifoWriter writer(folder.path() / "big.txt", [&]() -> std::string_view {
        return written_blocks++ < blocks ? std::string_view(block) : std::string_view();
    });

    const auto start = std::chrono::steady_clock::now();
    const LargeRun run = run_and_measure(folder, "big.txt");
    reader.join();
    EXPECT_TRUE(writer.succeeded());
    std::cout << "converted " << rounds * round_input.size() << " bytes in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  start)
                     .count()
              << " s, peak resident " << run.peak_resident_kib << " KiB\n";

    EXPECT_TRUE(run.prompted) << run.result.standard_error;
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.standard_output, "");
    EXPECT_EQ(run.result.standard_error, "\r\nPress <ENTER> to terminate...");
    EXPECT_EQ(received, rounds * static_cast<std::int64_t>(round_output.size()));
    EXPECT_EQ(first_difference, -1);
    EXPECT_GT(run.peak_resident_kib, 0);
    EXPECT_LT(run.peak_resident_kib, resident_limit_kib);
}

// A column past 2^31: one line of plain text, then a passage with an error.
TEST_F(LargeStreams, AColumnBeyondTwoGibibytesIsReportedWhole) {
    const std::int64_t length = 2 * gibibyte + 12345;
    const std::string plain(1 << 20, 'x');
    const std::string ending = "$/b$\n";

    TemporaryFolder folder;
    make_fifo(folder.path() / "line.txt");
    make_fifo(folder.path() / "line.html");
    std::int64_t received = 0;
    bool only_plain = true;
    FifoReader reader(folder.path() / "line.html", [&](const char* bytes, std::size_t size) {
        only_plain = only_plain && std::memcmp(bytes, plain.data(), size) == 0;
        received += static_cast<std::int64_t>(size);
    });
    std::int64_t sent = 0;
    bool ended = false;
    FifoWriter writer(folder.path() / "line.txt", [&]() -> std::string_view {
        if (sent < length) {
            const auto size = static_cast<std::size_t>(
                std::min<std::int64_t>(length - sent, static_cast<std::int64_t>(plain.size())));
            sent += static_cast<std::int64_t>(size);
            return std::string_view(plain).substr(0, size);
        }
        if (!ended) {
            ended = true;
            return ending;
        }
        return {};
    });

    const LargeRun run = run_and_measure(folder, "line.txt");
    reader.join();
    writer.succeeded();  // the program stops reading at the error: the rest may not get through
    EXPECT_TRUE(run.prompted) << run.result.standard_error;
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.standard_output, "");
    EXPECT_EQ(run.result.standard_error, "line.txt:1:" + std::to_string(length + 4) +
                                             " Invalid diacritic combination: b with acute "
                                             "\r\nPress <ENTER> to terminate...");
    EXPECT_EQ(received, length);
    EXPECT_TRUE(only_plain);
    EXPECT_LT(run.peak_resident_kib, resident_limit_kib);
}

// A line number past 2^31: that many empty lines, then a passage with an error.
TEST_F(LargeStreams, ALineBeyondTwoGibibytesIsReportedWhole) {
    const std::int64_t line_feeds = 2 * gibibyte + 6789;
    const std::string empty_lines(1 << 20, '\n');
    const std::string ending = "<p>$/b$\n";

    TemporaryFolder folder;
    make_fifo(folder.path() / "lines.txt");
    make_fifo(folder.path() / "lines.html");
    std::string crlf_pairs;
    while (crlf_pairs.size() < (1 << 20) + 2) {
        crlf_pairs += "\r\n";
    }
    std::int64_t received = 0;
    bool only_line_ends = true;
    std::string tail;
    FifoReader reader(folder.path() / "lines.html", [&](const char* bytes, std::size_t size) {
        // The output is CR LF pairs, then "<p>"; blocks may split a pair.
        const std::int64_t pairs_left = std::max<std::int64_t>(2 * line_feeds - received, 0);
        const auto in_pairs = static_cast<std::size_t>(
            std::min<std::int64_t>(pairs_left, static_cast<std::int64_t>(size)));
        only_line_ends =
            only_line_ends && std::memcmp(bytes, crlf_pairs.data() + received % 2, in_pairs) == 0;
        if (in_pairs < size) {
            tail.append(bytes + in_pairs, size - in_pairs);
        }
        received += static_cast<std::int64_t>(size);
    });
    std::int64_t sent = 0;
    bool ended = false;
    FifoWriter writer(folder.path() / "lines.txt", [&]() -> std::string_view {
        if (sent < line_feeds) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(
                line_feeds - sent, static_cast<std::int64_t>(empty_lines.size())));
            sent += static_cast<std::int64_t>(size);
            return std::string_view(empty_lines).substr(0, size);
        }
        if (!ended) {
            ended = true;
            return ending;
        }
        return {};
    });

    const LargeRun run = run_and_measure(folder, "lines.txt");
    reader.join();
    writer.succeeded();
    EXPECT_TRUE(run.prompted) << run.result.standard_error;
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.standard_output, "");
    EXPECT_EQ(run.result.standard_error, "lines.txt:" + std::to_string(line_feeds + 1) +
                                             ":7 Invalid diacritic combination: b with acute "
                                             "\r\nPress <ENTER> to terminate...");
    EXPECT_EQ(received, 2 * line_feeds + 3);
    EXPECT_TRUE(only_line_ends);
    EXPECT_EQ(tail, "<p>");
    EXPECT_LT(run.peak_resident_kib, resident_limit_kib);
}

}  // namespace
}  // namespace polyref::testing
