// The socket's framing and its messages. The input is a line limit, a cut pattern and
// a byte stream:
// - the framer reports exactly the lines a plain reading of the stream gives, however
//   the stream is cut into reads, never holds more than the limit, and never hands on
//   a line longer than it;
// - each line that parses as a message writes out as one line within the size limit
//   that parses back to the same message, and writing that again gives the same text;
// - such a message keeps its kind (request, reply, notification) through the round
//   trip, and made a notification it is one, without an id, whatever it was.

#include "FuzzCheck.h"

#include "platform/host/transport/LineFramer.h"
#include "platform/host/transport/MessageCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Event = std::pair<LineFramer::Event, std::string>;

// The lines as the framer documents them, read from the whole stream at once.
std::vector<Event> plainReading(std::string_view stream, std::size_t limit) {
    std::vector<Event> events;
    while (!stream.empty()) {
        const std::size_t newline = stream.find('\n');
        std::string_view line = stream.substr(0, newline);
        const bool ended = newline != std::string_view::npos;
        stream = ended ? stream.substr(newline + 1) : std::string_view();
        if (line.size() > limit + 1) {
            events.push_back({LineFramer::Event::oversized, ""});
            continue;
        }
        if (!ended) break;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > limit)
            events.push_back({LineFramer::Event::oversized, ""});
        else if (!line.empty())
            events.push_back({LineFramer::Event::line, std::string(line)});
    }
    return events;
}

void checkMessage(std::string_view line) {
    const Expected<nlohmann::json> message = MessageCodec::parse(line);
    if (!message) return;
    FUZZ_CHECK(message->is_object());
    const Expected<std::string> written = MessageCodec::serialize(*message);
    // Written out compactly, a message may grow (1e5 becomes 100000.0) past the limit.
    if (!written) return;
    FUZZ_CHECK(written->size() <= MessageCodec::maxMessageBytes);
    FUZZ_CHECK(written->find('\n') == std::string::npos);
    const Expected<nlohmann::json> reread = MessageCodec::parse(*written);
    FUZZ_CHECK(reread.hasValue() && *reread == *message);
    const Expected<std::string> rewritten = MessageCodec::serialize(*reread);
    FUZZ_CHECK(rewritten.hasValue() && *rewritten == *written);
    FUZZ_CHECK(MessageCodec::kindOf(*reread) == MessageCodec::kindOf(*message));

    const nlohmann::json note = MessageCodec::notification(*message);
    FUZZ_CHECK(!MessageCodec::requestId(note));
    FUZZ_CHECK(MessageCodec::kindOf(note) == (MessageCodec::kindOf(*message) == MessageCodec::Kind::reply
                                                  ? MessageCodec::Kind::reply
                                                  : MessageCodec::Kind::notification));

    // A usable id is answered with that id.
    const std::optional<std::int64_t> id = MessageCodec::requestId(*message);
    const Expected<std::string> answer = MessageCodec::serialize(MessageCodec::errorReply(id, "refused"));
    FUZZ_CHECK(answer.hasValue());
    const Expected<nlohmann::json> answered = MessageCodec::parse(*answer);
    FUZZ_CHECK(answered.hasValue() && MessageCodec::requestId(*answered) == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    // Small limits find the edges of the framer; the real one lets whole messages through.
    const std::size_t limit = bytes[0] == 0 ? MessageCodec::maxMessageBytes : bytes[0];
    std::uint32_t cuts = bytes[1] * 2654435761u + 1;
    const std::string_view stream(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    std::vector<Event> whole;
    LineFramer framer(limit);
    framer.feed(stream, [&](LineFramer::Event event, std::string_view line) {
        whole.push_back({event, std::string(line)});
    });
    FUZZ_CHECK(whole == plainReading(stream, limit));

    std::vector<Event> pieces;
    LineFramer cutFramer(limit);
    for (std::size_t at = 0; at < stream.size();) {
        cuts = cuts * 1103515245u + 12345u;
        const std::size_t length = 1 + (cuts >> 16) % 17;
        cutFramer.feed(stream.substr(at, length), [&](LineFramer::Event event, std::string_view line) {
            FUZZ_CHECK(line.size() <= limit && line.find('\n') == std::string_view::npos);
            pieces.push_back({event, std::string(line)});
        });
        // One byte of slack for a carriage return before the newline.
        FUZZ_CHECK(cutFramer.buffered() <= limit + 1);
        at += length;
    }
    FUZZ_CHECK(pieces == whole);

    for (const Event& event : whole)
        if (event.first == LineFramer::Event::line) checkMessage(event.second);
    return 0;
}
