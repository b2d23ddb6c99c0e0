// Whole runs of the command line: up to five files with names of every kind, over an in-memory
// file system that fails where the input says, checked against what the run must do (worked out
// with the reference converter from the files and the faults as they landed): the status, the one
// message and the prompt after it, every output, and every file that must not change.
//
// Input layout: a header byte, then sections separated by the bytes FE FF: one per file, then the
// fault schedule.
//   header: bits 0-2 the number of files (1 to 5), bits 3-5 the most bytes a read delivers,
//           bits 6-7 what standard input holds.
//   file:   a flags byte, the argument up to a zero byte (a name of its own when there is no zero
//           byte), then the document. Flags: bits 0-1 what the argument names (0, 1 a file with
//           the document, 2 nothing, 3 a folder); bits 2-4 what is at the output path before the
//           run (0-2 nothing, 3 an old file, 4 a link to this input, 5 a link to the next file's
//           input, 6 a link to the previous file's input, 7 a folder); bits 5-7 all set put a long
//           filler in front of the document: plain text beyond an output block, or with bit 0
//           set, plain text ending in an open passage across the first input block boundary.
//   faults: four bytes each: which calls are counted (bits 0-3: 0 all, 1-8 one kind of call in
//           the order of FileCall, 9-15 the writes to the error stream), what happens (bits 4-5:
//           failure, partial write, short read, broken pipe; on the error stream bit 4 set is a
//           broken pipe, clear a short write), the errno of a failure (bits 6-7: EIO, ENOSPC,
//           EINTR, EPIPE); the index of the call (two bytes, little-endian); an amount of bytes.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run.hpp"
#include "fuzz_check.hpp"
#include "support/fault_file_system.hpp"
#include "support/memory_console.hpp"
#include "support/run_check.hpp"

namespace {

using namespace polyref::fuzzing;
using polyref::testing::Fault;
using polyref::testing::FaultFileSystem;
using polyref::testing::FaultKind;
using polyref::testing::FileCall;

constexpr std::string_view separator = "\xfe\xff";
constexpr std::size_t max_faults = 8;
constexpr std::size_t max_name = 64;
constexpr std::size_t read_limits[8] = {0, 1, 2, 3, 7, 64, 4096, 0};
constexpr std::string_view standard_inputs[4] = {"\n", "", "ab\r\ncd\n", "\r"};
// Long enough to fill the engine's input and output blocks more than once.
constexpr std::size_t long_filler = std::size_t{150} * 1024;
constexpr std::size_t open_passage_filler = std::size_t{64} * 1024 - 17;

std::string filler(bool open_passage) {
    const std::size_t size = open_passage ? open_passage_filler : long_filler;
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        text += text.size() % 79 == 78 ? '\n' : 'x';
    }
    if (open_passage) {
        text.replace(size - 40, 40, "$abgde abgde abgde abgde abgde abgde ab");
    }
    return text;
}

struct FileEntry {
    std::uint8_t flags = 0;
    std::string argument;
    std::string document;
};

// A write to the error stream that takes only part of its bytes, or with `broken` nothing from
// then on.
struct ErrorStreamFault {
    std::size_t write = 0;
    std::size_t amount = 0;
    bool broken = false;
};

struct Layout {
    std::vector<FileEntry> files;
    std::vector<Fault> faults;
    std::optional<ErrorStreamFault> error_stream_fault;
    std::size_t read_limit = 0;
    std::string standard_input;
};

Layout decode(std::string_view input) {
    Layout layout;
    const auto header = static_cast<std::uint8_t>(input[0]);
    input.remove_prefix(1);
    const std::size_t count = (header & 7) % 5 + 1;
    layout.read_limit = read_limits[(header >> 3) & 7];
    layout.standard_input = std::string(standard_inputs[header >> 6]);

    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t end = input.find(separator);
        std::string_view section = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 2);
        FileEntry file;
        // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string at -O3.
        file.argument = std::to_string(index);
        file.argument.insert(0, 1, 'f');
        file.argument += ".txt";
        if (!section.empty()) {
            file.flags = static_cast<std::uint8_t>(section[0]);
            section.remove_prefix(1);
            const std::size_t zero = section.find('\0');
            if (zero <= max_name) {  // no zero byte: npos
                file.argument = std::string(section.substr(0, zero));
                section.remove_prefix(zero + 1);
            }
        }
        if ((file.flags >> 5) == 7) {
            file.document = filler((file.flags & 1) != 0);
        }
        file.document += section;
        layout.files.push_back(std::move(file));
    }

    static constexpr int errors[4] = {EIO, ENOSPC, EINTR, EPIPE};
    static constexpr FaultKind kinds[4] = {FaultKind::fail, FaultKind::partial_write,
                                           FaultKind::short_read, FaultKind::broken_pipe};
    while (input.size() >= 4 && layout.faults.size() < max_faults) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(input[at]); };
        const int counted = byte(0) & 15;
        if (counted > polyref::testing::file_call_kinds) {
            layout.error_stream_fault =
                ErrorStreamFault{byte(1), byte(3), ((byte(0) >> 4) & 1) != 0};
            input.remove_prefix(4);
            continue;
        }
        Fault fault;
        if (counted != 0) {
            fault.only = static_cast<FileCall>(counted - 1);
        }
        fault.kind = kinds[(byte(0) >> 4) & 3];
        fault.error = errors[byte(0) >> 6];
        fault.call = byte(1) | (std::uint64_t{byte(2)} << 8);
        fault.amount = byte(3);
        layout.faults.push_back(fault);
        input.remove_prefix(4);
    }
    return layout;
}

void lay_out(const Layout& layout, FaultFileSystem& files) {
    for (const FileEntry& file : layout.files) {
        if ((file.flags & 3) == 3) {
            (void)files.add_folder(file.argument);
        } else if ((file.flags & 3) != 2) {
            (void)files.add_file(file.argument, file.document);
        }
    }
    const std::size_t count = layout.files.size();
    for (std::size_t index = 0; index < count; ++index) {
        const FileEntry& file = layout.files[index];
        const std::string output = polyref::testing::expected_output_path(file.argument);
        switch ((file.flags >> 2) & 7) {
            case 3:
                (void)files.add_file(output, "old output\n");
                break;
            case 4:
                (void)files.add_link(file.argument, output);
                break;
            case 5:
                (void)files.add_link(layout.files[(index + 1) % count].argument, output);
                break;
            case 6:
                (void)files.add_link(layout.files[(index + count - 1) % count].argument, output);
                break;
            case 7:
                (void)files.add_folder(output);
                break;
            default:
                break;
        }
    }
}

std::string describe(const Layout& layout) {
    std::string text;
    for (const FileEntry& file : layout.files) {
        text += "file \"" + printable(file.argument) + "\" flags " + std::to_string(file.flags) +
                ": \"" + printable(file.document.substr(0, 200)) + "\"" +
                (file.document.size() > 200
                     ? "... (" + std::to_string(file.document.size()) + " bytes)\n"
                     : "\n");
    }
    for (const Fault& fault : layout.faults) {
        text += "fault at call " + std::to_string(fault.call) +
                (fault.only ? std::string(" of ") + polyref::testing::file_call_name(*fault.only)
                            : std::string()) +
                " kind " + std::to_string(static_cast<int>(fault.kind)) + " errno " +
                std::to_string(fault.error) + " amount " + std::to_string(fault.amount) + "\n";
    }
    text += "read limit " + std::to_string(layout.read_limit) + ", standard input \"" +
            printable(layout.standard_input) + "\"\n";
    if (const auto& fault = layout.error_stream_fault) {
        text += "error stream fault at write " + std::to_string(fault->write) + " amount " +
                std::to_string(fault->amount) + (fault->broken ? " broken pipe\n" : "\n");
    }
    return text;
}

std::string describe_calls(const FaultFileSystem& files) {
    std::string text;
    std::size_t index = 0;
    for (const auto& call : files.calls()) {
        if (index++ >= 60) {
            text += "...\n";
            break;
        }
        text += std::string(polyref::testing::file_call_name(call.call)) + " " +
                printable(files.call_path(call)) + " handle " + std::to_string(call.handle) +
                " offset " + std::to_string(call.offset) + " size " + std::to_string(call.size) +
                " result " + std::to_string(call.result) + (call.faulted ? " FAULT" : "") +
                (call.failed ? " failed" : "") + "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Layout layout = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    FaultFileSystem files;
    lay_out(layout, files);
    const FaultFileSystem before(files);
    files.set_faults(layout.faults);
    files.set_read_limit(layout.read_limit);
    polyref::testing::MemoryConsole console(layout.standard_input);
    if (const auto& fault = layout.error_stream_fault) {
        console.set_error_fault(fault->write, fault->amount, fault->broken);
    }

    std::vector<std::string> arguments(layout.files.size());
    std::transform(layout.files.begin(), layout.files.end(), arguments.begin(),
                   [](const FileEntry& file) { return file.argument; });
    const int status = polyref::cli::run(arguments, files, console, polyref::front::PathStyle::posix);

    polyref::testing::RunRecord record;
    record.arguments = arguments;
    record.before = &before;
    record.after = &files;
    record.console = &console;
    record.standard_input = layout.standard_input;
    record.status = status;
    const std::string problem = polyref::testing::check_run(record);
    if (!problem.empty()) {
        broken("whole run", problem + "\n" + describe(layout) + describe_calls(files) +
                                "error stream: \"" + printable(console.error_text()) + "\"");
    }
    return 0;
}
