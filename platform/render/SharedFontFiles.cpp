// One mapping of each font file, shared by harfbuzz and FreeType.
//
// pango maps a font file for harfbuzz (`hb_blob_create_from_file`), and cairo maps the
// same file again for FreeType (`FT_New_Face`). A page that both read is resident once
// per mapping, and the kernel maps up to 64 KB of cached file around every page first
// touched, so the character map, the metrics and the CFF indexes that both read counted
// twice: about 1.5 MB for the two CJK collections and Inter.
//
// The programs define both functions themselves (platform/render/CMakeLists.txt exports
// them), so the dynamic linker resolves pango's and cairo's calls to the versions below,
// which map each file once and hand both libraries the same bytes. Either library then
// reads exactly what it read from its own mapping before, so nothing drawn changes. A
// file that cannot be mapped, and every file while sharing is switched off
// (setSharedFontFilesEnabled), goes the way the libraries' own functions take it:
// harfbuzz's blob from the file or the empty blob, FreeType's face opened by path.

#include "platform/render/SharedFontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> sharing{true};

struct Mapping {
    void* bytes = nullptr;
    std::size_t size = 0;
    int users = 0;
    std::pair<dev_t, ino_t> file;
};

struct Mappings {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, Mapping*> byFile;
};

Mappings& mappings() {
    static Mappings* const all = new Mappings;  // outlives every font cache torn down at exit
    return *all;
}

// The mapping of the file at `path`, made on first use; nullptr when sharing is off or
// the file is no regular file or cannot be mapped.
Mapping* acquire(const char* path) {
    if (path == nullptr || !sharing.load(std::memory_order_relaxed)) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    Mappings& all = mappings();
    std::lock_guard lock(all.mutex);
    const std::pair<dev_t, ino_t> file{info.st_dev, info.st_ino};
    if (auto found = all.byFile.find(file);
        found != all.byFile.end() && found->second->size == std::size_t(info.st_size)) {
        ::close(fd);
        ++found->second->users;
        return found->second;
    }
    void* bytes = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (bytes == MAP_FAILED) return nullptr;
    auto* mapping = new Mapping{bytes, std::size_t(info.st_size), 1, file};
    // A file rewritten in place to another size gets a mapping of its own; the old one
    // stays with its users.
    all.byFile[file] = mapping;
    return mapping;
}

void release(void* user) {
    auto* mapping = static_cast<Mapping*>(user);
    Mappings& all = mappings();
    {
        std::lock_guard lock(all.mutex);
        if (--mapping->users > 0) return;
        if (auto found = all.byFile.find(mapping->file);
            found != all.byFile.end() && found->second == mapping)
            all.byFile.erase(found);
    }
    ::munmap(mapping->bytes, mapping->size);
    delete mapping;
}

}  // namespace

void setSharedFontFilesEnabled(bool enabled) {
    sharing.store(enabled, std::memory_order_relaxed);
}

bool sharedFontFilesEnabled() {
    return sharing.load(std::memory_order_relaxed);
}

std::size_t sharedFontFileCount() {
    Mappings& all = mappings();
    std::lock_guard lock(all.mutex);
    return all.byFile.size();
}

extern "C" {

hb_blob_t* hb_blob_create_from_file(const char* path) {
    if (Mapping* mapping = acquire(path)) {
        // Read-only: should harfbuzz ever need to mend a table, it copies that table
        // rather than writing into the bytes FreeType reads.
        return hb_blob_create(static_cast<const char*>(mapping->bytes), static_cast<unsigned>(mapping->size),
                              HB_MEMORY_MODE_READONLY, mapping, release);
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path);
    return blob != nullptr ? blob : hb_blob_get_empty();
}

FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index, FT_Face* face) {
    FT_Open_Args arguments{};
    Mapping* mapping = acquire(path);
    if (mapping != nullptr) {
        arguments.flags = FT_OPEN_MEMORY;
        arguments.memory_base = static_cast<const FT_Byte*>(mapping->bytes);
        arguments.memory_size = static_cast<FT_Long>(mapping->size);
    } else {
        arguments.flags = FT_OPEN_PATHNAME;
        arguments.pathname = const_cast<char*>(path);
    }
    const FT_Error error = FT_Open_Face(library, &arguments, index, face);
    if (mapping == nullptr) return error;
    if (error != 0) {
        release(mapping);
        return error;
    }
    // FreeType calls the finalizer when the face is done with.
    (*face)->generic.data = mapping;
    (*face)->generic.finalizer = [](void* object) { release(static_cast<FT_Face>(object)->generic.data); };
    return 0;
}

}  // extern "C"
