#include "apps/mpris_bridge/MprisBridge.h"

#include "apps/common/Log.h"
#include "apps/mpris_bridge/MprisMapping.h"
#include "apps/mpris_bridge/PublishPolicy.h"
#include "platform/appintents/MainActor.h"
#include "platform/foundation/JSON.h"
#include "platform/host/kit/WidgetCenter.h"
#include "shared/StateFileWriter.h"
#include "shared/WidgetShared.h"

#include <algorithm>

namespace {

const Log logger{"tovana-mpris-bridge"};

using ContentState = PlaybackActivityAttributes::ContentState;

// The player as it stands at `now`, no longer playing: what is shown once it is gone.
PlayerSnapshot pausedAt(PlayerSnapshot player, Date now) {
    // Worked out under the old status, so this must come before the pause below, or the time
    // played since the last read would be lost. 65000 ms become 65000000 µs.
    player.positionUs = MprisMapping::positionMs(player, now) * 1000;
    player.positionReadAt = now;
    if (player.status == PlaybackStatus::playing) player.status = PlaybackStatus::paused;
    return player;
}

std::string_view commandName(PlayerControl::Method method) {
    switch (method) {
        case PlayerControl::Method::playPause:
            return "PlayPause";
        case PlayerControl::Method::previous:
            return "Previous";
        case PlayerControl::Method::next:
            return "Next";
        case PlayerControl::Method::raise:
            return "Raise";
    }
    return "";
}

}  // namespace

// The chooser and the fetcher read m_options, not the parameter, which has been moved from by
// then; m_options must therefore stay declared before them.
MprisBridge::MprisBridge(Options options)
    : m_options(std::move(options)), m_chooser(m_options.player), m_fetcher(m_options.artwork) {}

void MprisBridge::print(const std::string& line) {
    std::fprintf(m_options.out, "%s\n", line.c_str());
    std::fflush(m_options.out);
}

void MprisBridge::start() {
    // The state file is small; the cap only guards against something else in its place.
    auto bytes = Data::contentsOf(WidgetShared::stateURL(m_options.container), 1024 * 1024);
    if (!bytes) return;
    auto json = JSONSerialization::parse(bytes->text());
    if (!json) return;
    auto state = WidgetState::decode(*json);
    if (!state || !state->playing) return;
    // Only a state this bridge wrote: another app's widget is that app's to change.
    auto marker = Data::contentsOf(m_options.container.appendingPathComponent(std::string(episodeMarkerFile)),
                                   MprisMapping::episodeIdBytes + 64);
    if (!marker || marker->text() != state->id) return;
    m_markedEpisode = state->id;
    state->playing = false;
    writeWidget(*state, m_options.now(), false);
}

void MprisBridge::handle(const PlayerEvent& event) {
    const Date now = m_options.now();
    const std::string& name = event.player.busName;
    bool followChanged = false;
    std::optional<PlayerSnapshot> before;
    switch (event.kind) {
        case PlayerEvent::Kind::appeared:
        case PlayerEvent::Kind::changed:
        case PlayerEvent::Kind::seeked:
        case PlayerEvent::Kind::refreshed: {
            if (!PlayerChooser::matches(name, m_chooser.wanted())) return;
            PlayerSnapshot player = event.player;
            if (const auto known = m_players.find(name); known != m_players.end()) {
                before = known->second;
                // Once a player is seen to keep its track id across tracks, its ids name
                // no episode for as long as it is there.
                player.trackIdReused =
                    before->trackIdReused || MprisMapping::reusesTrackId(before->metadata, player.metadata);
                if (player.trackIdReused && !before->trackIdReused)
                    logger.info(name +
                                " keeps one track id for different tracks; episodes are told apart "
                                "by their address or title");
            }
            m_players.insert_or_assign(name, player);
            if (!before) {
                logger.info(name + " is on the bus (" + event.player.identity + ")");
                followChanged = m_chooser.appeared(name, event.player.status);
            } else {
                followChanged = m_chooser.statusChanged(name, event.player.status);
            }
            break;
        }
        case PlayerEvent::Kind::vanished:
            if (m_players.erase(name) == 0) return;
            logger.info(name + " left the bus");
            followChanged = m_chooser.vanished(name);
            break;
        case PlayerEvent::Kind::busLost:
            for (const auto& player : m_players)
                followChanged = m_chooser.vanished(player.first) || followChanged;
            m_players.clear();
            break;
    }
    const auto& chosen = m_chooser.chosen();
    if (followChanged) print("following " + (chosen ? *chosen : std::string("none")));
    // Only the followed player, or a change of whom to follow, changes what is shown.
    if (!followChanged && (!chosen || *chosen != name)) return;
    if (chosen)
        track(*chosen == name ? before : std::nullopt, m_players.at(*chosen), event.kind, followChanged, now);
    publish(now, !followChanged && event.kind == PlayerEvent::Kind::seeked);
}

void MprisBridge::track(const std::optional<PlayerSnapshot>& before, const PlayerSnapshot& after,
                        PlayerEvent::Kind kind, bool newlyFollowed, Date now) {
    const bool startedPlaying = after.playing() && (newlyFollowed || !before || !before->playing());
    if (startedPlaying || (kind == PlayerEvent::Kind::seeked && after.playing())) {
        // A player may say it plays, or where a seek took it, before its position shows
        // it: the position is read again until the activity's clock agrees.
        m_confirmsLeft = PublishPolicy::confirmReads;
    } else if (kind == PlayerEvent::Kind::refreshed && after.playing() && m_confirmsLeft > 0) {
        const bool agrees = m_sent && m_sent->playing &&
                            !PublishPolicy::activityNeedsUpdate(
                                m_sent, MprisMapping::contentState(after, m_options.dark), false);
        m_confirmsLeft = agrees ? 0 : m_confirmsLeft - 1;
    } else if (!after.playing()) {
        m_confirmsLeft = 0;
    }
    if (after.status != PlaybackStatus::paused)
        m_pausedSince.reset();
    else if (!m_pausedSince || newlyFollowed || !before || before->status != PlaybackStatus::paused)
        m_pausedSince = now;
}

void MprisBridge::publish(Date now, bool seeked) {
    const auto& chosen = m_chooser.chosen();
    if (!chosen) {
        keepLastEpisode(now);
        return;
    }
    // at() relies on the chosen name being a key here: handle() inserts a player before telling
    // the chooser of it.
    const PlayerSnapshot& player = m_players.at(*chosen);
    if (!player.hasTrack()) {
        // A player with no track (idle, or at the end of its list) leaves the widget as it
        // was: the episode played last, paused, or the widget's own empty form, whose texts
        // say what to do. An empty record would show a blank widget.
        keepLastEpisode(now);
        // Only after keepLastEpisode(), which still needs it. With m_last empty, a cover that
        // arrives late publishes nothing.
        m_last.reset();
        return;
    }
    m_last = player;
    // Sets m_art for the state written next. A local cover is ready at once; a web cover leaves
    // m_art empty until artworkArrived().
    updateArtwork(player);
    writeWidget(MprisMapping::widgetState(player, {.dark = m_options.dark, .art = m_art}, now), now, seeked);
    updateActivity(player, seeked);
    scheduleClock(player, now);
}

void MprisBridge::keepLastEpisode(Date now) {
    if (m_options.control) m_options.control->cancelRefresh();
    if (m_activity) {
        std::optional<ContentState> last;
        // Without a remembered player the activity ends with no final content.
        if (m_last) last = MprisMapping::contentState(pausedAt(*m_last, now), m_options.dark);
        endActivity(last);
    }
    if (m_last) {
        writeWidget(
            MprisMapping::widgetState(pausedAt(*m_last, now), {.dark = m_options.dark, .art = m_art}, now),
            now, false);
    } else if (m_written && m_written->playing) {
        // With no snapshot to build from, the state written last is used again, changed only to
        // not playing.
        WidgetState state = *m_written;
        state.playing = false;
        writeWidget(state, now, false);
    }
}

void MprisBridge::writeWidget(const WidgetState& state, Date now, bool seeked) {
    if (!PublishPolicy::widgetNeedsWrite(m_written, m_writtenAt, state, seeked, now)) return;
    if (m_markedEpisode != state.id) {
        // Written first: a state file of this bridge's is always one it can tell as such.
        const std::string& id = state.id;
        if (auto marked = StateFileWriter::writeArtwork(m_options.container, episodeMarkerFile,
                                                        Data(std::string_view(id)));
            !marked)
            logger.warning("cannot note the episode written: " + marked.error().message);
        else
            m_markedEpisode = id;
    }
    if (auto written = StateFileWriter::writeState(m_options.container, state); !written) {
        logger.error("cannot write the widget's state: " + written.error().message);
        return;
    }
    m_written = state;
    m_writtenAt = now;
    WidgetCenter::shared().reloadTimelines(widgetKind);
}

void MprisBridge::updateActivity(const PlayerSnapshot& player, bool seeked) {
    // Stopping ends the activity, while a pause keeps it and only updates its content.
    if (!player.hasTrack() || player.status == PlaybackStatus::stopped) {
        if (m_activity) endActivity(MprisMapping::contentState(player, m_options.dark));
        return;
    }
    const std::string episode = MprisMapping::episodeId(player);
    const ContentState content = MprisMapping::contentState(player, m_options.dark);
    bool continuing = false;
    if (m_activity && (m_activityEpisode != episode || m_activityPlayer != player.busName)) {
        // The activity's deep link names its episode, so another track has an activity of
        // its own; the old one ends as it last stood, paused. The same player's next track
        // carries on at once, playing or not; another player's starts when it plays.
        continuing = m_activityPlayer == player.busName;
        // Copied here because endActivity() clears m_sent.
        std::optional<ContentState> last = m_sent;
        if (last) last->playing = false;
        endActivity(last);
    }
    if (!m_activity) {
        // A paused player that has just been followed starts no activity, but one that skips to
        // its next track while paused does, as its previous activity has just ended.
        if (!player.playing() && !continuing) return;
        auto requested =
            Activity<PlaybackActivityAttributes>::request(PlaybackActivityAttributes(episode), content);
        if (!requested) {
            logger.warning("cannot start the Live Activity: " + requested.error().message);
            return;
        }
        m_activity = std::move(*requested);
        m_activityEpisode = episode;
        m_activityPlayer = player.busName;
        m_sent = content;
        // The request already carried the content, so no update follows.
        return;
    }
    if (!PublishPolicy::activityNeedsUpdate(m_sent, content, seeked)) return;
    if (auto updated = m_activity->update(content); !updated) {
        logger.warning("cannot update the Live Activity: " + updated.error().message);
        return;
    }
    // Reached only when the update went through; after a failure the next content is compared with
    // what was last accepted.
    m_sent = content;
}

void MprisBridge::endActivity(std::optional<ContentState> last) {
    if (!m_activity) return;
    // A failure is only logged: the handle and what describes it are dropped all the same, so that
    // the next track can start an activity of its own.
    if (auto ended = m_activity->end(last); !ended)
        logger.warning("cannot end the Live Activity: " + ended.error().message);
    m_activity.reset();
    m_activityEpisode.clear();
    m_activityPlayer.clear();
    m_sent.reset();
}

void MprisBridge::updateArtwork(const PlayerSnapshot& player) {
    const std::string& url = player.metadata.artUrl;
    if (m_artUrl == url) return;
    m_artUrl = url;
    m_art.clear();
    const std::uint64_t generation = ++m_artGeneration;
    switch (Artwork::kindOf(url)) {
        case Artwork::Kind::none:
            if (!url.empty()) logger.info("no artwork from " + url + ": not a file or web address");
            return;
        case Artwork::Kind::file:
        case Artwork::Kind::web:
            m_fetcher.fetch(url, [this, generation](Expected<Data> bytes) {
                MainActor::post([this, generation, bytes = std::move(bytes)]() mutable {
                    artworkArrived(generation, std::move(bytes));
                });
            });
            return;
    }
}

void MprisBridge::artworkArrived(std::uint64_t generation, Expected<Data> bytes) {
    // A cover for a track that is no longer shown is dropped.
    if (generation != m_artGeneration) return;
    if (!bytes) {
        logger.warning("no artwork: " + bytes.error().message);
        return;
    }
    if (auto written = StateFileWriter::writeArtwork(m_options.container, WidgetShared::artFile, *bytes);
        !written) {
        logger.error("cannot write the artwork: " + written.error().message);
        return;
    }
    m_art = std::string(WidgetShared::artFile);
    // Publishes again because m_art has changed; with nobody followed there is no player to
    // publish.
    if (m_last && m_chooser.chosen()) publish(m_options.now(), false);
}

void MprisBridge::scheduleClock(const PlayerSnapshot& player, Date now) {
    if (!m_options.control) return;
    if (player.status == PlaybackStatus::paused && m_pausedSince) {
        // Paused, some players move without a word: the position is read now and then,
        // less often as the pause goes on, for the first minutes of a pause.
        if (const std::optional<double> due =
                PublishPolicy::pausedReadDue(now.timeIntervalSince(*m_pausedSince)))
            m_options.control->refreshPosition(player.busName, *due);
        else
            m_options.control->cancelRefresh();
        return;
    }
    // Only a playing track with a length has a time text that moves.
    if (!player.playing() || MprisMapping::lengthMs(player) == 0) {
        m_options.control->cancelRefresh();
        return;
    }
    if (m_confirmsLeft > 0) {
        m_options.control->refreshPosition(player.busName, PublishPolicy::confirmSeconds);
        return;
    }
    // A minute after the last write; when that has passed without a write (the time text
    // had not moved), a minute from now, so the bus is never asked more often.
    double due = PublishPolicy::clockIntervalSeconds - now.timeIntervalSince(m_writtenAt);
    if (due <= 0) due = PublishPolicy::clockIntervalSeconds;
    m_options.control->refreshPosition(player.busName, due);
}

void MprisBridge::handle(WidgetCommand command) {
    // Printed before the checks, so a command that is then ignored has its line as well.
    print("command " + std::string(rawValue(command)));
    const auto& chosen = m_chooser.chosen();
    if (!chosen || !m_options.control) {
        logger.info("no player to send " + std::string(rawValue(command)) + " to");
        return;
    }
    const PlayerSnapshot& player = m_players.at(*chosen);
    PlayerControl::Method method = PlayerControl::Method::playPause;
    bool can = player.canControl;
    switch (command) {
        case WidgetCommand::toggle:
            // Toggling needs canPause while playing and canPlay otherwise; canControl being false
            // rules out all three commands.
            can = can && (player.playing() ? player.canPause : player.canPlay);
            break;
        case WidgetCommand::previous:
            method = PlayerControl::Method::previous;
            can = can && player.canGoPrevious;
            break;
        case WidgetCommand::next:
            method = PlayerControl::Method::next;
            can = can && player.canGoNext;
            break;
    }
    if (!can) {
        logger.info(*chosen + " says it cannot " + std::string(commandName(method)) + " now; ignored");
        return;
    }
    m_options.control->call(*chosen, method);
}

void MprisBridge::openURL(const URL& url) {
    print("open " + url.absoluteString());
    const auto& chosen = m_chooser.chosen();
    if (!chosen || !m_options.control) return;
    // The link's own content is not looked at: whichever player is followed now is the one raised.
    if (!m_players.at(*chosen).canRaise) {
        logger.info(*chosen + " cannot bring itself to the front; the link is ignored");
        return;
    }
    m_options.control->call(*chosen, PlayerControl::Method::raise);
}

void MprisBridge::stop() {
    const Date now = m_options.now();
    if (m_options.control) m_options.control->cancelRefresh();
    if (m_last) {
        const PlayerSnapshot last = pausedAt(*m_last, now);
        endActivity(MprisMapping::contentState(last, m_options.dark));
        writeWidget(MprisMapping::widgetState(last, {.dark = m_options.dark, .art = m_art}, now), now, false);
    } else {
        endActivity(m_sent);
        keepLastEpisode(now);
    }
    if (m_written) WidgetCenter::shared().reloadTimelines(widgetKind);
}
