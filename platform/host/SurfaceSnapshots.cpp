/*
 * Draws the host's surfaces into PNG files, skipping those whose earlier picture still holds. Each
 * surface is laid out first, which tells whether it has anything to show and whether it moves with
 * the clock; only then is a picture asked for and put in place by a rename. The caller's record
 * carries revisions from one call to the next.
 */
#include "platform/host/SurfaceSnapshots.h"

#include "platform/host/SurfaceInspection.h"
#include "platform/host/SurfaceName.h"

#include <filesystem>
#include <fstream>

Expected<std::vector<std::string>> writeSurfacePNGs(const WidgetHost& host, const std::string& folder,
                                                    Date instant, const std::string& prefix,
                                                    WrittenRevisions* writtenRevisions) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Judged by the result rather than by the error code, so a folder that already exists passes.
    if (!std::filesystem::is_directory(folder)) return Error{"cannot make the folder " + folder};
    std::vector<std::string> written;
    bool movesWithClock = false;
    for (SurfaceKind kind : host.surfaces()) {
        const std::string revision = host.revision(kind);
        Expected<LaidOutSurface> surface = host.layoutSurface(kind, instant);
        if (!surface) continue;
        const bool moves = isTimerDriven(*surface);
        // Counted before the skip below, so the flag covers surfaces that are not written this
        // time.
        movesWithClock = movesWithClock || moves;
        const std::filesystem::path path =
            std::filesystem::path(folder) / (prefix + std::string(surfaceShortName(kind)) + ".png");
        // The file must still exist: a picture deleted since the last call is written again even
        // when its revision is unchanged.
        if (writtenRevisions && !moves && std::filesystem::exists(path)) {
            const auto last = writtenRevisions->revisions.find(kind);
            if (last != writtenRevisions->revisions.end() && last->second == revision) continue;
        }
        Expected<WidgetHost::SurfaceImage> image = host.surfaceImage(kind, instant);
        if (!image)
            return Error{"cannot draw the " + std::string(surfaceShortName(kind)) +
                         " surface: " + image.error().message};
        const Data* png = image->png.get();
        // Written beside and renamed, so a viewer never catches half a picture.
        const std::filesystem::path partial = path.string() + ".partial";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png->bytes()), static_cast<std::streamsize>(png->size()));
            if (!out) return Error{"cannot write " + partial.string()};
        }
        std::filesystem::rename(partial, path, error);
        if (error) return Error{"cannot write " + path.string() + ": " + error.message()};
        written.push_back(path.string());
        // Recorded only after the rename succeeded, so a failed write is tried again next time.
        if (writtenRevisions) writtenRevisions->revisions[kind] = image->revision;
    }
    if (writtenRevisions) writtenRevisions->movesWithClock = movesWithClock;
    return written;
}
