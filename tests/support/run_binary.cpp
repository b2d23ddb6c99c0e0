#include "support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace polyref::testing {

namespace {

void make_pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

}  // namespace

RunResult run_binary(const std::vector<std::string>& arguments, const RunOptions& options,
                     const std::string& program) {
    int input[2];
    int output[2];
    int error[2];
    make_pipe(input);
    make_pipe(output);
    make_pipe(error);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
            ::_exit(127);
        }
        if (options.standard_input) {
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

    // Feed standard input and drain both output pipes together, so no pipe can fill and block.
    std::string pending = options.standard_input.value_or("");
    std::size_t fed = 0;
    int input_end = input[1];
    if (!options.standard_input || pending.empty()) {
        ::close(input_end);
        input_end = -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    int output_end = output[0];
    int error_end = error[0];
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

std::filesystem::path TemporaryFolder::write(const std::string& name, const std::string& bytes) const {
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

}  // namespace polyref::testing
