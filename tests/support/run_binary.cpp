#include "support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace polyref::testing {

namespace {

void make_pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// The argument vector execv wants: the program, the arguments, a null pointer.
std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Where a child's standard input comes from: a pipe of ours, nothing, or a given descriptor.
constexpr int input_from_pipe = -1;
constexpr int input_closed = -2;

struct Child {
    pid_t pid = -1;
    int input = -1;  // our end of its standard input, when that is a pipe
    int output = -1;
    int error = -1;
};

// Starts `program` in `working_directory` with its standard output and error on pipes.
Child start_child(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& working_directory, int input_source) {
    int input[2];
    int output[2];
    int error[2];
    make_pipe(input);
    make_pipe(output);
    make_pipe(error);
    std::vector<char*> argv = argument_vector(program, arguments);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // As a shell starts it: this process ignores SIGPIPE, which a child would inherit.
        ::signal(SIGPIPE, SIG_DFL);
        if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) {
            ::_exit(127);
        }
        if (input_source >= 0) {
            ::dup2(input_source, 0);
        } else if (input_source == input_from_pipe) {
            ::dup2(input[0], 0);
        } else {
            ::close(0);
        }
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    return Child{child, input[1], output[0], error[0]};
}

}  // namespace

RunResult run_binary(const std::vector<std::string>& arguments, const RunOptions& options,
                     const std::string& program) {
    const int input_source = options.standard_input_descriptor >= 0
                                 ? options.standard_input_descriptor
                             : options.standard_input ? input_from_pipe
                                                      : input_closed;
    const Child started = start_child(program, arguments, options.working_directory, input_source);
    const pid_t child = started.pid;

    // Feed standard input and drain both output pipes together, so no pipe can fill and block.
    std::string pending = options.standard_input.value_or("");
    std::size_t fed = 0;
    int input_end = started.input;
    if (!options.standard_input || pending.empty() || options.standard_input_descriptor >= 0) {
        ::close(input_end);
        input_end = -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    int output_end = started.output;
    int error_end = started.error;
    while (output_end >= 0 || error_end >= 0) {
        pollfd watched[3];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd >= 0) {
                watched[count++] = pollfd{fd, events, 0};
            }
        };
        watch(output_end, POLLIN);
        watch(error_end, POLLIN);
        watch(input_end, POLLOUT);
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            const int fd = watched[i].fd;
            if (fd == input_end) {
                const ssize_t written = ::write(fd, pending.data() + fed, pending.size() - fed);
                if (written > 0) {
                    fed += static_cast<std::size_t>(written);
                }
                if (written < 0 || fed == pending.size()) {
                    ::close(input_end);
                    input_end = -1;
                }
                continue;
            }
            char chunk[65536];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            std::string& into = fd == output_end ? result.standard_output : result.standard_error;
            if (got > 0) {
                into.append(chunk, static_cast<std::size_t>(got));
            } else {
                ::close(fd);
                (fd == output_end ? output_end : error_end) = -1;
            }
        }
    }
    if (input_end >= 0) {
        ::close(input_end);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "polyref-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::write(const std::string& name,
                                             const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::optional<std::string> TemporaryFolder::read(const std::string& name) const {
    return read_file_bytes(path_ / name);
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

RunningBinary::RunningBinary(const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_directory,
                             const std::string& program) {
    const Child started = start_child(program, arguments, working_directory, input_from_pipe);
    child_ = started.pid;
    input_ = started.input;
    output_ = started.output;
    error_ = started.error;
    ::signal(SIGPIPE, SIG_IGN);
}

RunningBinary::~RunningBinary() {
    if (!exit_status_ && child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (const int descriptor : {input_, output_, error_}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

bool RunningBinary::wait_for_prompt(std::chrono::milliseconds timeout) {
    static constexpr std::string_view prompt = "Press <ENTER> to terminate...";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!standard_error_.ends_with(prompt)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{error_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::read(error_, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        standard_error_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

bool RunningBinary::running() {
    if (exit_status_) {
        return false;
    }
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

long RunningBinary::peak_resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(child_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

RunResult RunningBinary::finish(const std::string& reply) {
    write_all(input_, reply.data(), reply.size());
    ::close(input_);
    input_ = -1;
    RunResult result;
    auto drain = [](int descriptor, std::string& into) {
        char chunk[65536];
        ssize_t got = 0;
        while ((got = ::read(descriptor, chunk, sizeof chunk)) != 0) {
            if (got > 0) {
                into.append(chunk, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
    };
    // Both pipes hold little (see the class comment), so reading them one after the other is safe.
    drain(error_, standard_error_);
    drain(output_, result.standard_output);
    result.standard_error = standard_error_;
    if (!exit_status_) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.status = *exit_status_;
    return result;
}

void make_fifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed: " + path.string());
    }
}

int open_fifo_for_writing(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Without a reader a non-blocking open fails with ENXIO instead of waiting.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool write_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace polyref::testing
