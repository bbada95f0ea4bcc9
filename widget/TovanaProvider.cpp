#include "widget/TovanaProvider.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/LocalizedString.h"
#include "shared/WidgetShared.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// The container is where the trust ends: anyone in the group can write its files and
// names. Each file is opened once, beneath the container's descriptor, with no symbolic
// link followed out of it, checked to be a regular file and read through that same
// descriptor, at most `limit` bytes; anything else reads as no file.
Expected<Data> readInside(const FileDescriptor& container, std::string_view name, std::size_t limit) {
    Expected<FileDescriptor> file = container.openBeneath(name);
    if (!file) return file.error();
    return Data::contentsOf(*file, limit);
}

// The artwork name comes from a file anyone in the group can write. A name that would
// lead out of the container (absolute, through "..", or through a symbolic link
// pointing elsewhere) is treated like a missing file. Each way to no image is told to
// `explain`, which only a tool listens to.
std::shared_ptr<const UIImage> artworkInside(const FileDescriptor& container, const std::string& name,
                                             const std::function<void(const std::string&)>& explain) {
    const std::filesystem::path path(name);
    const auto outside = [&] {
        explain("the artwork name \"" + name + "\" leads out of the container, so no artwork is shown");
        return nullptr;
    };
    if (path.is_absolute() || name.find('\0') != std::string::npos) return outside();
    for (const auto& element : path)
        if (element == "..") return outside();
    // The image keeps a descriptor of the file it was opened as, not its bytes, and reads
    // it again a chunk at a time at the size it is drawn.
    Expected<FileDescriptor> file = container.openBeneath(name);
    Expected<std::shared_ptr<const ImageSource>> source =
        file ? ImageSource::ofFile(*file, WidgetShared::artworkByteLimit)
             : Expected<std::shared_ptr<const ImageSource>>(file.error());
    if (!source) {
        explain("the artwork " + name + " is missing or unreadable: " + source.error().message);
        return nullptr;
    }
    Expected<std::shared_ptr<const UIImage>> image = UIImage::fromSource(std::move(source).value());
    if (!image) {
        explain("the artwork " + name + " gives no image: " + image.error().message);
        return nullptr;
    }
    return std::move(image).value();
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
    if (!container) {
        explain("the app group " + std::string(WidgetShared::appGroup) +
                " has no container yet, so the widget shows its empty state");
        return TovanaEntry{Date::now(), emptyState(), nullptr};
    }

    // 2. and 3. Read the state file whole and decode it; either failing gives the empty state.
    WidgetState state = emptyState();
    const Expected<FileDescriptor> folder = FileDescriptor::openDirectory(*container);
    if (!folder) {
        explain("the container cannot be opened, so the widget shows its empty state: " +
                folder.error().message);
        return TovanaEntry{Date::now(), std::move(state), nullptr};
    }
    const auto bytes = readInside(*folder, WidgetShared::stateFile, WidgetShared::stateFileByteLimit);
    if (!bytes)
        explain("the state file cannot be read, so the widget shows its empty state: " +
                bytes.error().message);
    if (bytes) {
        const auto json = JSONSerialization::parse(bytes->text());
        if (!json)
            explain("the state file is not JSON, so the widget shows its empty state: " +
                    json.error().message);
        if (json) {
            auto decoded = WidgetState::decode(*json);
            if (!decoded)
                explain("the state file holds no state, so the widget shows its empty state: " +
                        decoded.error().message);
            if (decoded) state = std::move(decoded).value();
        }
    }

    // 4. and 5. The artwork the state names, if any. The empty state names none.
    std::shared_ptr<const UIImage> art;
    if (!state.art.empty())
        art = artworkInside(*folder, state.art, [this](const std::string& reason) { explain(reason); });

    // 6. Keep the name only when it gave an image, so the entry's name and image agree.
    if (!art) state.art.clear();

    // 7. The entry is dated when it is made.
    return TovanaEntry{Date::now(), std::move(state), std::move(art)};
}
