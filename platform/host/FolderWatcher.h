#pragma once

#include "platform/foundation/Expected.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

// Watches one folder (not its subfolders) for files that are written, made, renamed
// into or out of it, or removed, and calls back once the folder has been quiet for a
// moment, with the names that changed. A file replaced by an atomic rename counts as
// changed under its final name. An empty name stands for the folder as a whole: too
// many changes to tell apart, or the folder itself went away (the last call).
//
// The callback runs on the watcher's own thread, one call at a time.
class FolderWatcher {
public:
    using Changed = std::function<void(const std::set<std::string>& names)>;

    // A writer that saves in several steps (a temporary file, a flush, a rename) is
    // heard once, after this long without a change.
    static constexpr std::chrono::milliseconds defaultQuiet{100};

    static Expected<std::unique_ptr<FolderWatcher>> start(const std::string& folder, Changed changed,
                                                          std::chrono::milliseconds quiet = defaultQuiet);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::string& folder() const { return m_folder; }

private:
    FolderWatcher(std::string folder, Changed changed, std::chrono::milliseconds quiet, int inotify,
                  int wake);
    void run();

    std::string m_folder;
    Changed m_changed;
    std::chrono::milliseconds m_quiet;
    int m_inotify = -1;
    int m_wake = -1;  // an eventfd that ends the thread
    std::thread m_thread;
};
