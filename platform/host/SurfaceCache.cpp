/*
 * Holds one entry per surface kind behind one mutex: a layout goes in without a picture, and its
 * picture is attached later. No method draws, so the layout's pointer tells whether an arriving
 * picture still belongs.
 */
#include "platform/host/SurfaceCache.h"

#include "platform/host/SurfaceContents.h"

std::optional<SurfaceCache::Kept> SurfaceCache::find(SurfaceKind kind, const std::string& revision,
                                                     Date instant) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(kind);
    if (found == m_entries.end() || found->second.revision != revision) return std::nullopt;
    const Entry& entry = found->second;
    // Laid out at 10:00, a still surface answers for 10:05 but not 9:55.
    const bool shows = entry.movesWithClock ? instant == entry.instant : instant >= entry.instant;
    if (!shows) return std::nullopt;
    return entry.kept;
}

void SurfaceCache::keep(SurfaceKind kind, const std::string& revision, Date instant,
                        std::shared_ptr<const LaidOutSurface> surface) {
    // Walked before locking, so lookups don't wait for it; the surface must not be null.
    const bool moves = isTimerDriven(*surface);
    std::lock_guard lock(m_mutex);
    m_entries[kind] = Entry{revision, instant, moves, Kept{std::move(surface), nullptr}};
}

void SurfaceCache::keepPicture(SurfaceKind kind, const std::shared_ptr<const LaidOutSurface>& surface,
                               std::shared_ptr<const Data> png) {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(kind);
    if (found != m_entries.end() && found->second.kept.surface == surface)
        found->second.kept.png = std::move(png);
}
