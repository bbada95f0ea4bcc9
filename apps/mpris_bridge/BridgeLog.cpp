/*
 * Writes a message as one line with time and level to a replaceable stream, one writer at a time.
 */
#include "apps/mpris_bridge/BridgeLog.h"

#include "platform/foundation/Date.h"

#include <atomic>
#include <mutex>
#include <string>

namespace BridgeLog {

namespace {

std::atomic<std::FILE*> target{nullptr};
std::mutex writing;

const char* name(Level level) {
    switch (level) {
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
    }
    return "info";
}

}  // namespace

void setStream(std::FILE* stream) {
    target = stream;
}

void write(Level level, std::string_view message) {
    std::FILE* stream = target.load();
    // No stream set, or null, means standard error.
    if (!stream) stream = stderr;
    const std::string when = Date::now().iso8601();
    std::lock_guard lock(writing);
    // The precision bounds the read, as a string_view need not end in a zero byte.
    std::fprintf(stream, "%s tovana-mpris-bridge %s: %.*s\n", when.c_str(), name(level),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stream);
}

}  // namespace BridgeLog
