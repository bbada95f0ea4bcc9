#pragma once

#include <functional>
#include <string>
#include <string_view>

// The log of a long-running program (the host, the preview, the desktop window, the
// sample player), on stderr, one event a line:
//
//   2026-12-22T10:00:10.123Z info tovana host: app tovana-sample-player connected (pid 4242)
//
// Debug lines are written only once setVerbose(true) was called (-v). Standard output
// is left to results.
class Log {
public:
    enum class Level { debug, info, warning, error };

    explicit Log(std::string program) : m_program(std::move(program)) {}

    static void setVerbose(bool verbose);
    static bool verbose();

    void write(Level level, std::string_view message) const;
    void debug(std::string_view message) const { write(Level::debug, message); }
    void info(std::string_view message) const { write(Level::info, message); }
    void warning(std::string_view message) const { write(Level::warning, message); }
    void error(std::string_view message) const { write(Level::error, message); }

    // A sink for the components that take a line-logging function.
    std::function<void(const std::string&)> sink(Level level) const;

    // One line as write() puts it, for the clock's reading given in milliseconds since 1970.
    static std::string format(long long unixMilliseconds, Level level, std::string_view program,
                              std::string_view message);

private:
    std::string m_program;
};
