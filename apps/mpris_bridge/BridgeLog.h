#pragma once

#include <cstdio>
#include <string_view>

// The bridge's log on standard error: one flushed line per event, with the instant
// and the level, so that what happened on the bus can be read back in order.
//   2026-12-23T22:40:01.250Z tovana-mpris-bridge warning: org.mpris.MediaPlayer2.mpv: Next failed: ...
namespace BridgeLog {

enum class Level { info, warning, error };

// Where the lines go; standard error unless a test points it elsewhere.
void setStream(std::FILE* stream);
void write(Level level, std::string_view message);

inline void info(std::string_view message) {
    write(Level::info, message);
}
inline void warning(std::string_view message) {
    write(Level::warning, message);
}
inline void error(std::string_view message) {
    write(Level::error, message);
}

}  // namespace BridgeLog
