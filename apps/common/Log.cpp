/*
 * Formats events as single UTC lines and writes them to stderr. Every level and every sink ends in
 * write(), which filters debug lines, reads the clock and leaves the layout to format(). The
 * verbose switch is shared by all Log objects of the process.
 */
#include "apps/common/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Atomic because threads may log while another changes it.
std::atomic<bool> verboseLog{false};

const char* levelName(Log::Level level) {
    switch (level) {
        case Log::Level::debug:
            return "debug";
        case Log::Level::info:
            return "info";
        case Log::Level::warning:
            return "warning";
        case Log::Level::error:
            return "error";
    }
    // Reached only by a value outside the enum.
    return "info";
}

}  // namespace

void Log::setVerbose(bool verbose) {
    verboseLog = verbose;
}

bool Log::verbose() {
    return verboseLog;
}

std::string Log::format(long long unixMilliseconds, Level level, std::string_view program,
                        std::string_view message) {
    // Split into whole seconds and a rest: 1234 gives second 1 and ".234".
    const std::time_t seconds = static_cast<std::time_t>(unixMilliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMilliseconds % 1000));
    std::string line = stamp;
    line += ' ';
    line += levelName(level);
    line += ' ';
    line += program;
    line += ": ";
    // One event, one line: a message with line breaks in it stays on its line.
    for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    return line;
}

void Log::write(Level level, std::string_view message) const {
    // Dropped before the clock is read or any text is built.
    if (level == Level::debug && !verbose()) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string line = format(now, level, m_program, message);
    // One write per line, so lines of several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::function<void(const std::string&)> Log::sink(Level level) const {
    // The function holds its own copy of the program name, so it may outlive this Log.
    return [program = m_program, level](const std::string& line) { Log(program).write(level, line); };
}
