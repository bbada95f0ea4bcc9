#pragma once

// Programs of the build run as their own processes, the way a user or a script runs them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// What a finished run printed, and how it ended.
struct ProgramRun {
    int status = -1;  // the exit status; 128 + the signal after one
    std::string out;
    std::string err;

    // The lines written to stderr.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// A program of the build's bin/ folder (TOVANA_BIN_DIR names it), or one at an absolute path.
inline std::string programPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return std::string(TOVANA_BIN_DIR) + "/" + name;
}

// A running program, with its standard output on a pipe and its standard error in a file.
class ChildProcess {
public:
    // The environment is the test's own, with `environment` ("NAME=value") added over it.
    ChildProcess(const std::string& program, std::vector<std::string> arguments,
                 const std::vector<std::string>& environment = {}) {
        char errPattern[] = "/tmp/tovana-child-err-XXXXXX";
        m_errFd = ::mkostemp(errPattern, O_CLOEXEC);
        m_errPath = errPattern;
        int pipeFds[2];
        if (m_errFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, m_errFd, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            bool replaced = false;
            for (const std::string& added : environment)
                replaced |= text.substr(0, text.find('=') + 1) == added.substr(0, added.find('=') + 1);
            if (!replaced) variables.push_back(text);
        }
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_output = pipeFds[0];
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) ::close(m_output);
        if (m_errFd >= 0) ::close(m_errFd);
        std::error_code ignored;
        std::filesystem::remove(m_errPath, ignored);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The next line on standard output, or none within the time or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto newline = m_buffer.find('\n'); newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            if (!fill(deadline)) return std::nullopt;
        }
    }
    // Lines until one starts with `prefix`; that one, or none.
    std::optional<std::string> readLineStarting(
        const std::string& prefix, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            std::optional<std::string> line = readLine(left);
            if (!line) return std::nullopt;
            if (line->rfind(prefix, 0) == 0) return line;
        }
    }

    // Waits for the end; the run's status and everything it printed.
    ProgramRun finish(std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
        ProgramRun run;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (fill(deadline)) {
        }
        run.out = std::move(m_buffer);
        m_buffer.clear();
        run.status = waitFor(deadline).value_or(-1);
        run.err = errors();
        return run;
    }
    // Sends the signal and waits for the end: the exit status, or none in time.
    std::optional<int> stop(int signal = SIGTERM,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        if (m_status) return m_status;
        ::kill(m_pid, signal);
        return waitFor(std::chrono::steady_clock::now() + limit);
    }
    // What it wrote to standard error so far.
    std::string errors() const {
        std::stringstream text;
        text << std::ifstream(m_errPath).rdbuf();
        return text.str();
    }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (m_output < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    std::optional<int> waitFor(std::chrono::steady_clock::time_point deadline) {
        if (m_status) return m_status;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    int m_errFd = -1;
    std::string m_errPath;
    std::string m_buffer;
    std::optional<int> m_status;
};

// Runs a program to its end.
inline ProgramRun runProgram(const std::string& name, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {}) {
    ChildProcess child(programPath(name), arguments, environment);
    return child.finish();
}
