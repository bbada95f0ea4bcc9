#include "widget/TovanaProvider.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/LocalizedString.h"
#include "shared/WidgetShared.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace {

// The container is where the trust ends: anyone in the group can write its files and
// names. Each file is opened once, beneath the container's descriptor, with no symbolic
// link followed out of it, checked to be a regular file and read through that same
// descriptor, at most `limit` bytes; anything else reads as no file.
std::optional<Data> readInside(const FileDescriptor& container, std::string_view name, std::size_t limit) {
    Expected<FileDescriptor> file = container.openBeneath(name);
    if (!file) return std::nullopt;
    Expected<Data> bytes = Data::contentsOf(*file, limit);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

// The artwork name comes from a file anyone in the group can write. A name that would
// lead out of the container (absolute, through "..", or through a symbolic link
// pointing elsewhere) is treated like a missing file.
std::shared_ptr<const UIImage> artworkInside(const FileDescriptor& container, const std::string& name) {
    const std::filesystem::path path(name);
    if (path.is_absolute() || name.find('\0') != std::string::npos) return nullptr;
    for (const auto& element : path)
        if (element == "..") return nullptr;
    std::optional<Data> bytes = readInside(container, name, WidgetShared::artworkByteLimit);
    // A file that cannot be read counts as zero bytes, which are no image. The bytes
    // move into the image, which keeps them to decode at the size it is drawn.
    return UIImage::fromData(bytes ? std::move(*bytes) : Data());
}

}  // namespace

WidgetState TovanaProvider::previewState() {
    WidgetState state;
    state.title = NSLocalizedString("Tovana · 继续收听", "卡片预览标题");
    state.podcast = NSLocalizedString("上次听到哪一集，会出现在这里", "卡片预览副标题");
    state.time = "12:34 / 45:00";
    state.percent = 28;
    state.hasProgress = true;
    state.playing = true;
    state.empty = false;
    return state;
}

WidgetState TovanaProvider::emptyState() {
    WidgetState state;
    state.title = NSLocalizedString("挑一集开始听", "卡片空态标题");
    state.podcast = NSLocalizedString("上次听到哪一集，会出现在这里", "卡片空态副标题");
    return state;
}

TovanaEntry TovanaProvider::placeholder(const TimelineProviderContext&) const {
    return TovanaEntry{Date::now(), previewState(), nullptr};
}

void TovanaProvider::getSnapshot(const TimelineProviderContext&,
                                 const TimelineEntryCompletion<TovanaEntry>& completion) const {
    // A preview (the gallery) shows the same real data as the home screen.
    TovanaEntry entry = loadEntry();
    if (completion) completion(std::move(entry));
}

void TovanaProvider::getTimeline(const TimelineProviderContext&,
                                 const TimelineCompletion<TovanaEntry>& completion) const {
    Timeline<TovanaEntry> timeline{{loadEntry()}, TimelineReloadPolicy::never};
    if (completion) completion(std::move(timeline));
}

TovanaEntry TovanaProvider::loadEntry() const {
    // 1. Without a container nothing has been shared yet.
    const auto container = WidgetShared::containerURL();
    if (!container) return TovanaEntry{Date::now(), emptyState(), nullptr};

    // 2. and 3. Read the state file whole and decode it; either failing gives the empty state.
    WidgetState state = emptyState();
    const Expected<FileDescriptor> folder = FileDescriptor::openDirectory(*container);
    if (!folder) return TovanaEntry{Date::now(), std::move(state), nullptr};
    if (const auto bytes = readInside(*folder, WidgetShared::stateFile, WidgetShared::stateFileByteLimit)) {
        if (const auto json = JSONSerialization::parse(bytes->text())) {
            if (auto decoded = WidgetState::decode(*json)) state = std::move(decoded).value();
        }
    }

    // 4. and 5. The artwork the state names, if any. The empty state names none.
    std::shared_ptr<const UIImage> art;
    if (!state.art.empty()) art = artworkInside(*folder, state.art);

    // 6. Keep the name only when it gave an image, so the entry's name and image agree.
    if (!art) state.art.clear();

    // 7. The entry is dated when it is made.
    return TovanaEntry{Date::now(), std::move(state), std::move(art)};
}
