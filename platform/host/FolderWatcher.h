#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/FolderChanges.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

// Watches one folder (not its subfolders) for files that are written, made, renamed
// into or out of it, or removed, and calls back with what changed, on the timing of
// FolderWatchTiming: once a save is done, and at most maxWait after a change however
// often the folder changes. A file replaced by an atomic rename counts as changed under
// its final name.
//
// The folder need not exist: while it is missing (not made yet, or removed) the watch
// waits on the nearest folder above it that exists and takes the folder up again once
// it is there. Its going and its coming back are each told as a change of the folder as
// a whole.
//
// The callback runs on the watcher's own thread, one call at a time.
class FolderWatcher {
public:
    using Changed = std::function<void(const FolderChanges& changes)>;

    // `folder` is an absolute path. Fails only when the system gives no watch at all.
    static Expected<std::unique_ptr<FolderWatcher>> start(const std::string& folder, Changed changed,
                                                          FolderWatchTiming timing = {});
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::string& folder() const { return m_folder; }

private:
    FolderWatcher(std::string folder, Changed changed, FolderWatchTiming timing, int inotify, int wake);
    void run();
    // Watches the folder, or the nearest ancestor that exists while it does not; says
    // so to the batch when the folder is back. Returns 0, or the errno of a watch that
    // could be set nowhere.
    int watch(FolderChangeBatch& batch, FolderChangeBatch::Clock::time_point now);

    std::string m_folder;
    Changed m_changed;
    FolderWatchTiming m_timing;
    int m_inotify = -1;
    int m_wake = -1;  // an eventfd that ends the thread
    FolderEventTarget m_target;
    std::thread m_thread;
};
