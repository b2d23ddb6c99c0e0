#include "support/run_check.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "support/reference_converter.hpp"

namespace polyref::testing {

namespace {

constexpr std::string_view prompt = "\r\nPress <ENTER> to terminate...";

// The error stream gets every line feed as CR LF.
std::string with_crlf(std::string_view text) {
    std::string translated;
    for (const char byte : text) {
        if (byte == '\n') {
            translated += '\r';
        }
        translated += byte;
    }
    return translated;
}

std::string message_at(std::string_view path, std::int64_t line, std::int64_t column,
                       std::string_view text) {
    return std::string(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + " " +
           std::string(text);
}

std::string shown(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "\"";
    const std::size_t limit = 300;
    for (std::size_t index = 0; index < bytes.size() && index < limit; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte >= 32 && byte < 127 && byte != '\\' && byte != '"') {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    text += bytes.size() > limit ? "\"... (" + std::to_string(bytes.size()) + " bytes)" : "\"";
    return text;
}

// What one file of the run must come to.
struct FileOutcome {
    std::string message;  // empty when the file converted
    // The output file and what it must hold: exactly `output`, or, when `prefix_only`, a prefix
    // of it at least `at_least` bytes long.
    int output_file = -1;
    std::string output;
    bool prefix_only = false;
    std::size_t at_least = 0;
    // The positions a write failure may be reported at, and whether the content error of the
    // reference (in `message`) may be reported instead.
    std::vector<std::string> write_failures;
};

class Checker {
  public:
    explicit Checker(const RunRecord& run)
        : run_(run), calls_(run.after->calls()), model_(*run.before) {
        model_.set_faults({});
    }

    std::string check() {
        std::vector<FileOutcome> outcomes;
        std::size_t failed_file = run_.arguments.size();
        for (std::size_t index = 0; index < run_.arguments.size() && problem_.empty(); ++index) {
            outcomes.push_back(convert(run_.arguments[index]));
            if (!outcomes.back().message.empty() || !outcomes.back().write_failures.empty()) {
                failed_file = index;
                break;
            }
        }
        if (!problem_.empty()) {
            return problem_;
        }
        // Nothing opened after the file that failed.
        for (std::size_t index = next_call_; index < calls_.size(); ++index) {
            if (calls_[index].call == FileCall::same_name ||
                calls_[index].call == FileCall::open_input ||
                calls_[index].call == FileCall::open_output) {
                return "call " + std::to_string(index) + ": " + file_call_name(calls_[index].call) +
                       " " + run_.after->call_path(calls_[index]) +
                       " after the run should have stopped";
            }
        }
        for (std::size_t index = 0; index < calls_.size(); ++index) {
            if (calls_[index].written_while_read) {
                return "call " + std::to_string(index) + ": " + file_call_name(calls_[index].call) +
                       " on " + run_.after->call_path(calls_[index]) +
                       " while it is open for reading";
            }
        }
        if (run_.after->open_handles() != 0) {
            return std::to_string(run_.after->open_handles()) + " files left open";
        }

        const std::string expected_status = failed_file < run_.arguments.size() ? "1" : "0";
        if (std::to_string(run_.status) != expected_status) {
            return "exit status " + std::to_string(run_.status) + ", expected " + expected_status;
        }
        if (std::string problem =
                check_console(failed_file < run_.arguments.size() ? &outcomes.back() : nullptr);
            !problem.empty()) {
            return problem;
        }
        return check_files(failed_file < run_.arguments.size() ? &outcomes.back() : nullptr);
    }

  private:
    // The next call of the log, which must be `call` (on `path`, when given).
    const CallRecord* expect_call(FileCall call, const std::string* path) {
        if (next_call_ >= calls_.size()) {
            problem_ = std::string("no ") + file_call_name(call) +
                       (path != nullptr ? " " + *path : std::string()) + " call";
            return nullptr;
        }
        const CallRecord& record = calls_[next_call_];
        if (record.call != call || (path != nullptr && record.path != *path)) {
            problem_ = "call " + std::to_string(next_call_) + " is " + file_call_name(record.call) +
                       " " + run_.after->call_path(record) + ", expected " + file_call_name(call) +
                       (path != nullptr ? " " + *path : std::string());
            return nullptr;
        }
        ++next_call_;
        return &record;
    }

    // The calls of the file under way: up to the first call of the next file.
    [[nodiscard]] std::size_t end_of_file_calls() const {
        std::size_t end = next_call_;
        while (end < calls_.size() && calls_[end].call != FileCall::same_name) {
            ++end;
        }
        return end;
    }

    FileOutcome convert(const std::string& input_path) {
        FileOutcome outcome;
        const std::string output_path = expected_output_path(input_path);
        const auto before_reading = [&](std::string_view text) {
            outcome.message = message_at(input_path, 0, 0, text);
            next_call_ = end_of_file_calls();
            return outcome;
        };
        // Refused by name first: the same name, or two names of one file.
        const CallRecord* same_name = expect_call(FileCall::same_name, &input_path);
        if (same_name == nullptr) {
            return outcome;
        }
        if (input_path == output_path ||
            (!same_name->faulted && model_.same_name(input_path, output_path))) {
            return before_reading("Cannot overwrite input file " + input_path);
        }

        const CallRecord* open_input = expect_call(FileCall::open_input, &input_path);
        if (open_input == nullptr) {
            return outcome;
        }
        const int input_file = model_.file_at(input_path);
        if (open_input->faulted || input_file < 0) {
            if (!open_input->failed) {
                problem_ = "opening " + input_path + " succeeded where it cannot";
            }
            return before_reading("Cannot open file " + input_path + " for reading");
        }
        if (open_input->failed) {
            problem_ = "opening " + input_path + " failed where it cannot";
            return outcome;
        }

        const CallRecord* open_output = expect_call(FileCall::open_output, &output_path);
        if (open_output == nullptr) {
            return outcome;
        }
        if (open_output->faulted) {
            return before_reading("Cannot open file " + output_path + " for writing");
        }
        const cli::FileHandle output = model_.open_output(output_path);
        if (output == cli::no_file) {
            if (!open_output->failed) {
                problem_ = "opening " + output_path + " succeeded where it cannot";
            }
            return before_reading("Cannot open file " + output_path + " for writing");
        }
        model_.close(output);
        if (open_output->failed) {
            problem_ = "opening " + output_path + " failed where it cannot";
            return outcome;
        }
        outcome.output_file = model_.file_at(output_path);
        const CallRecord* check_output = expect_call(FileCall::check_output, nullptr);
        if (check_output == nullptr) {
            return outcome;
        }
        // A check_output that cannot tell refuses too.
        if (outcome.output_file == input_file || check_output->faulted) {
            outcome.output = model_.file_bytes(input_file);
            return before_reading("Cannot overwrite input file " + input_path);
        }

        // From here on the calls of this file are taken as a whole.
        const std::size_t first = next_call_;
        const std::size_t end = end_of_file_calls();
        next_call_ = end;
        const CallRecord* fault = nullptr;
        std::size_t delivered = 0;  // input bytes read before the fault
        bool output_lost = false;   // a write or the close of the output failed
        for (std::size_t index = first; index < end; ++index) {
            const CallRecord& record = calls_[index];
            const bool on_input = record.handle == open_input->handle;
            const bool on_output = record.handle == open_output->handle;
            if ((record.call == FileCall::read && !on_input) ||
                ((record.call == FileCall::write || record.call == FileCall::truncate) &&
                 !on_output)) {
                problem_ = "call " + std::to_string(index) + ": " + file_call_name(record.call) +
                           " on " + run_.after->call_path(record) + " while converting " +
                           input_path;
                return outcome;
            }
            if (record.failed && on_output &&
                (record.call == FileCall::write || record.call == FileCall::close)) {
                output_lost = true;
            }
            // Closing the input after everything was read loses nothing.
            if (fault != nullptr || (record.call == FileCall::close && on_input)) {
                continue;
            }
            if (record.failed && (record.faulted || record.call == FileCall::write)) {
                fault = &record;
            } else if (record.call == FileCall::read) {
                delivered += static_cast<std::size_t>(record.result);
            }
        }
        if (fault != nullptr && fault->call == FileCall::truncate) {
            outcome.output = model_.file_bytes(outcome.output_file);
            return before_reading("Cannot open file " + output_path + " for writing");
        }

        ReferenceOptions options;
        std::vector<ReferenceStep> steps;
        options.steps = &steps;
        if (fault != nullptr && fault->call == FileCall::read) {
            options.read_fails_at = delivered;
        }
        const std::string& input = model_.file_bytes(input_file);
        const ReferenceState quotes_before = quotes_;
        const ReferenceConversion reference =
            reference_convert(quotes_, input, input_path, options);
        outcome.output = reference.output;
        outcome.message = reference.failure.value_or("");
        if (options.read_fails_at) {
            // What was read before the failure may have gone out already when it cannot change
            // (a carriage return): the output lies between the two conversions.
            ReferenceState quotes = quotes_before;
            const ReferenceConversion whole = reference_convert(quotes, input, input_path);
            if (whole.output.starts_with(outcome.output)) {
                outcome.prefix_only = true;
                outcome.at_least = outcome.output.size();
                outcome.output = whole.output;
            }
        }

        const bool output_failed = fault != nullptr && fault->handle != open_input->handle;
        if (output_failed && fault->call == FileCall::write) {
            // The engine buffers its output: the write may fail anywhere from where the bytes
            // it was handing over were converted to where the input had been read.
            const std::size_t produced = fault->offset + fault->size;
            for (std::size_t index = 0; index < steps.size(); ++index) {
                const ReferenceStep& step = steps[index];
                // What the reference has written once the value read at this step is written.
                const std::size_t written = index + 1 < steps.size() ? steps[index + 1].output_size
                                                                     : reference.output.size();
                if (written >= produced && step.offset <= delivered) {
                    outcome.write_failures.emplace_back(message_at(
                        input_path, step.line, step.column, "Cannot write file " + output_path));
                }
            }
            // The content error stands when it was found before the write.
            if (!outcome.message.empty() && !steps.empty() && steps.back().offset > delivered) {
                outcome.message.clear();
            }
            if (outcome.write_failures.empty() && outcome.message.empty()) {
                outcome.write_failures.emplace_back("(no place where the write could fail)");
            }
            outcome.prefix_only = true;
            outcome.at_least = fault->offset + static_cast<std::size_t>(fault->result);
        } else if (output_failed && fault->call == FileCall::close && outcome.message.empty()) {
            const ReferenceStep& last = steps.back();
            outcome.message =
                message_at(input_path, last.line, last.column, "Cannot write file " + output_path);
        }
        // A failed write at the flush after an error leaves a prefix too, of any length.
        if (output_lost) {
            if (!(output_failed && fault->call == FileCall::write)) {
                outcome.at_least = 0;
            }
            outcome.prefix_only = true;
        }
        model_.set_file_bytes(outcome.output_file, outcome.output);
        return outcome;
    }

    std::string check_console(const FileOutcome* failed) {
        const MemoryConsole& console = *run_.console;
        const std::string& text = console.error_text();
        std::string expected_prompt(prompt);
        if (failed == nullptr) {
            if (text != expected_prompt) {
                return "error stream " + shown(text) + ", expected only the prompt";
            }
        } else {
            const bool with_prompt = text.ends_with(prompt);
            const std::string message =
                with_prompt ? text.substr(0, text.size() - prompt.size()) : text;
            bool matches = !failed->message.empty() && message == with_crlf(failed->message);
            for (const std::string& alternative : failed->write_failures) {
                matches = matches || message == with_crlf(alternative);
            }
            if (!with_prompt || !matches) {
                std::string expected = shown(failed->message);
                const auto& places = failed->write_failures;
                if (!places.empty()) {
                    expected += " or " + shown(places.front());
                }
                if (places.size() > 1) {
                    expected += " ... " + shown(places.back()) + " (" +
                                std::to_string(places.size()) + " places)";
                }
                return "error stream " + shown(text) + ", expected " + expected + " and the prompt";
            }
        }
        if (console.input_requests() == 0) {
            return "the prompt did not wait for standard input";
        }
        if (console.wrote_after_reading() || console.error_size_at_first_request() != text.size()) {
            return "the error stream was written after standard input was read";
        }
        const std::size_t reply = expected_prompt_reply(run_.standard_input);
        if (console.input_taken() != reply) {
            return "the prompt took " + std::to_string(console.input_taken()) +
                   " bytes of standard input, expected " + std::to_string(reply);
        }
        return {};
    }

    std::string check_files(const FileOutcome* failed) {
        std::set<std::string> names;
        for (const auto& [name, file] : run_.after->names()) {
            names.insert(name);
        }
        for (const auto& [name, file] : model_.names()) {
            names.insert(name);
        }
        for (const std::string& name : names) {
            const std::optional<std::string> actual = run_.after->contents(name);
            const std::optional<std::string> expected = model_.contents(name);
            if (!actual || !expected) {
                return "file " + name + (actual ? " made" : " missing") + " after the run";
            }
            if (*actual == *expected) {
                continue;
            }
            const bool prefix_allowed = failed != nullptr && failed->prefix_only &&
                                        model_.file_at(name) == failed->output_file;
            if (prefix_allowed && expected->starts_with(*actual) &&
                actual->size() >= failed->at_least) {
                continue;
            }
            return "file " + name + " holds " + shown(*actual) + ", expected " +
                   (prefix_allowed
                        ? "a prefix of at least " + std::to_string(failed->at_least) + " bytes of "
                        : "") +
                   shown(*expected);
        }
        return {};
    }

    const RunRecord& run_;
    const std::vector<CallRecord>& calls_;
    FaultFileSystem model_;
    ReferenceState quotes_;
    std::size_t next_call_ = 0;
    std::string problem_;
};

}  // namespace

std::string expected_output_path(std::string_view input_path) {
    std::size_t component = 0;
    for (std::size_t index = 0; index < input_path.size(); ++index) {
        if (input_path[index] == '/') {
            component = index + 1;
        }
    }
    std::size_t stem = input_path.size();
    for (std::size_t index = component; index < input_path.size(); ++index) {
        if (input_path[index] == '.') {
            stem = index;
        }
    }
    return std::string(input_path.substr(0, stem)) + ".html";
}

std::size_t expected_prompt_reply(std::string_view input) {
    std::size_t taken = 0;
    const auto next = [&]() -> int {
        if (taken >= input.size()) {
            return -1;
        }
        return static_cast<unsigned char>(input[taken++]);
    };
    const auto ends_line = [](int value) { return value == -1 || value == 26 || value == '\n'; };
    int characters = 0;
    while (characters < 3) {
        const int value = next();
        if (ends_line(value)) {
            break;
        }
        ++characters;
        if (value == '\r') {
            if (ends_line(next())) {
                break;
            }
            ++characters;
        }
    }
    return taken;
}

std::string check_run(const RunRecord& run) {
    return Checker(run).check();
}

}  // namespace polyref::testing
