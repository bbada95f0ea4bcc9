#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What some files of a folder hold, so that a file saved again just as it was (a writer
// that rewrites the same state many times a second) is not taken for a change. Small
// files are told apart by their bytes, since a save by rename makes a new file each
// time; larger ones by their version (device, inode, size, times and mode). A missing
// file, or one that is not a regular file, is told by that.
class FolderContents {
public:
    explicit FolderContents(std::string folder) : m_folder(std::move(folder)) {}

    // Whether the files named hold something else than at the last look (the first look
    // counts as a change); remembers what they hold now.
    bool changed(const std::vector<std::string>& names);

    // The bytes of a regular file of the folder of at most `limit` bytes; none when it is
    // missing, not a regular file, or larger. Never follows a link or waits on a pipe.
    std::optional<std::string> read(const std::string& name, std::size_t limit) const;

    static constexpr std::size_t smallFileBytes = 64 * 1024;

private:
    std::string holds(const std::string& name) const;

    std::string m_folder;
    std::optional<std::string> m_last;
};
