/*
 * Drives a demo player and passes its state on to the widget and the Live Activity. Starting and
 * handling a command both go through publish(), which writes the files, asks for a widget reload
 * and then brings the activity into line; stop() writes its final state itself. Each of these
 * operations reads the options' clock once and passes that instant down, so the state file and the
 * activity describe the same position. Failures are logged to the error stream, and only start()
 * turns a failed state write into an error for its caller.
 */
#include "apps/sample_player/SamplePlayer.h"

#include "apps/common/Log.h"
#include "apps/sample_player/CoverArt.h"
#include "platform/host/kit/ArtworkWriter.h"
#include "platform/host/kit/WidgetCenter.h"
#include "shared/StateFileWriter.h"
#include "shared/WidgetShared.h"

#include <chrono>
#include <string>

namespace {

// Far enough into the first episode that the widget has progress to show.
constexpr std::int64_t firstEpisodeStartMs = 1'100'000;

}  // namespace

// m_options is declared before m_player, so it is already filled when the player is built from it;
// the parameter has been moved from by then. A start position of zero or less selects the default,
// 1,100,000 ms, which is 18:20 into the episode.
SamplePlayer::SamplePlayer(Options options)
    : m_options(std::move(options)),
      m_player(Playlist::sample(),
               Player::Options{.dark = m_options.player.dark,
                               .playing = m_options.player.playing,
                               .startPositionMs = m_options.player.startPositionMs > 0
                                                      ? m_options.player.startPositionMs
                                                      : firstEpisodeStartMs},
               m_options.now()) {}

void SamplePlayer::report(const char* what, const std::string& detail) {
    // Log lines carry the system's time even when the options supply a fixed clock.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string line =
        Log::format(now, Log::Level::error, "tovana-sample-player", std::string(what) + ": " + detail);
    std::fputs(line.c_str(), m_options.errors);
    std::fflush(m_options.errors);
}

Status SamplePlayer::start() {
    // Passing true forces the artwork to be written, as no earlier episode has left any.
    if (!publish(true, m_options.now()))
        return Error{"cannot write the widget's state into " + m_options.container.path()};
    // Printed only once the state file is written, so a script waiting for this line can read it.
    std::fprintf(m_options.out, "ready %s\n", m_player.episode().id.c_str());
    std::fflush(m_options.out);
    return success();
}

void SamplePlayer::handle(WidgetCommand command) {
    std::fprintf(m_options.out, "command %.*s\n", static_cast<int>(rawValue(command).size()),
                 rawValue(command).data());
    std::fflush(m_options.out);
    const Date now = m_options.now();
    const std::string before = m_player.episode().id;
    m_player.handle(command, now);
    // A command that leaves the id unchanged skips the artwork and keeps the running activity. The
    // result can be dropped because publish() has already reported a failure.
    publish(m_player.episode().id != before, now);
}

void SamplePlayer::openURL(const URL& url) {
    std::fprintf(m_options.out, "open %s\n", url.absoluteString().c_str());
    std::fflush(m_options.out);
}

void SamplePlayer::stop() {
    const Date now = m_options.now();
    // Paused first, so that both final states below are built from a stopped clock.
    m_player.pause(now);
    if (m_activity) {
        if (auto ended = m_activity->end(m_player.contentState(now)); !ended)
            report("cannot end the Live Activity", ended.error().message);
        m_activity.reset();
    }
    // Not done through publish(), which would request a new activity now that m_activity is empty.
    if (auto written = StateFileWriter::writeState(m_options.container, m_player.widgetState(now)); !written)
        report("cannot write the widget's state", written.error().message);
    WidgetCenter::shared().reloadTimelines(widgetKind);
}

bool SamplePlayer::publish(bool newEpisode, Date now) {
    if (newEpisode) {
        // The artwork first, so that a widget reading the new state finds its picture.
        // Drawn here, then made into a cover the widget takes, as any cover a host app writes.
        auto drawn = CoverArt::jpeg(m_player.episode());
        // A drawing error is carried over into art, so the one check below covers both drawing and
        // preparing. Either failure leaves the state file still to be written.
        auto art = drawn ? ArtworkWriter::prepared(std::move(*drawn), WidgetShared::artFile) : drawn;
        if (!art)
            report("cannot draw the artwork", art.error().message);
        else if (auto written =
                     StateFileWriter::writeArtwork(m_options.container, WidgetShared::artFile, *art);
                 !written)
            report("cannot write the artwork", written.error().message);
    }
    const auto written = StateFileWriter::writeState(m_options.container, m_player.widgetState(now));
    if (!written) report("cannot write the widget's state", written.error().message);
    WidgetCenter::shared().reloadTimelines(widgetKind);

    const auto content = m_player.contentState(now);
    Log("tovana-sample-player")
        .debug("published " + m_player.episode().id + (content.playing ? ", playing" : ", paused") + " at " +
               std::to_string(content.positionMs) + " ms");
    if (m_activity && newEpisode) {
        // The old episode's activity ends as it last stood, paused where it was left.
        auto last = m_activity->content();
        if (last) last->playing = false;
        if (auto ended = m_activity->end(last); !ended)
            report("cannot end the Live Activity", ended.error().message);
        // Cleared even when ending failed, so the code below requests an activity with the new
        // episode's attributes instead of updating the old one.
        m_activity.reset();
    }
    if (m_activity) {
        if (auto updated = m_activity->update(content); !updated)
            report("cannot update the Live Activity", updated.error().message);
    } else {
        // After a failed request m_activity stays empty, so the next publish tries again, even for
        // the same episode.
        auto requested = Activity<PlaybackActivityAttributes>::request(m_player.attributes(), content);
        if (requested)
            m_activity = std::move(*requested);
        else
            report("cannot start the Live Activity", requested.error().message);
    }
    return static_cast<bool>(written);
}
