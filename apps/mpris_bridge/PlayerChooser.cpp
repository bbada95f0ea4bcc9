/*
 * Keeps a table of the players that match the wanted name, stamps them with numbers from one
 * shared event counter, and elects the followed one anew after each change it accepts. The event
 * methods update the table first and then end in choose(), whose result tells the caller whether
 * the choice moved. Events for players not in the table change nothing.
 */
#include "apps/mpris_bridge/PlayerChooser.h"

bool PlayerChooser::isPlayerBusName(std::string_view busName) {
    return busName.size() > busNamePrefix.size() && busName.starts_with(busNamePrefix);
}

bool PlayerChooser::matches(std::string_view busName, std::string_view wanted) {
    if (!isPlayerBusName(busName)) return false;
    if (wanted.empty()) return true;
    busName.remove_prefix(busNamePrefix.size());
    if (!busName.starts_with(wanted)) return false;
    busName.remove_prefix(wanted.size());
    // The player itself, or one of its instances: ".instance" and a non-empty rest.
    constexpr std::string_view instance = ".instance";
    // With "mpv" wanted, "mpv.instance42" passes, while "mpvx" and a bare "mpv.instance" do not.
    return busName.empty() || (busName.size() > instance.size() && busName.starts_with(instance));
}

PlayerChooser::PlayerChooser(std::string wanted) : m_wanted(std::move(wanted)) {}

bool PlayerChooser::appeared(const std::string& busName, PlaybackStatus status) {
    if (!matches(busName, m_wanted)) return false;
    Candidate& candidate = m_players[busName];
    // A name told again starts afresh, losing its earlier play history.
    candidate = {.status = status, .appeared = ++m_events};
    if (status == PlaybackStatus::playing) candidate.startedPlaying = candidate.lastPlayed = m_events;
    return choose();
}

bool PlayerChooser::vanished(const std::string& busName) {
    if (m_players.erase(busName) == 0) return false;
    return choose();
}

bool PlayerChooser::statusChanged(const std::string& busName, PlaybackStatus status) {
    const auto found = m_players.find(busName);
    if (found == m_players.end()) return false;
    Candidate& candidate = found->second;
    if (candidate.status == status) return false;
    ++m_events;
    if (status == PlaybackStatus::playing) candidate.startedPlaying = m_events;
    // Leaving the playing state counts too: if A starts at event 1, B at 2 and A pauses at 3, A
    // holds the later lastPlayed.
    if (status == PlaybackStatus::playing || candidate.status == PlaybackStatus::playing)
        candidate.lastPlayed = m_events;
    candidate.status = status;
    return choose();
}

bool PlayerChooser::choose() {
    std::optional<std::string> next;
    const auto best = [&](auto key) {
        const std::pair<const std::string, Candidate>* top = nullptr;
        for (const auto& player : m_players)
            if (key(player.second) > 0 && (!top || key(player.second) > key(top->second))) top = &player;
        return top ? std::optional(top->first) : std::nullopt;
    };
    next = best([](const Candidate& c) {
        return c.status == PlaybackStatus::playing ? c.startedPlaying : std::uint64_t(0);
    });
    // The followed player may just have been erased by vanished(), so it must still be in the
    // table.
    if (!next && m_chosen && m_players.contains(*m_chosen)) next = m_chosen;
    if (!next) next = best([](const Candidate& c) { return c.lastPlayed; });
    if (!next) next = best([](const Candidate& c) { return c.appeared; });
    const bool changed = next != m_chosen;
    m_chosen = std::move(next);
    return changed;
}
