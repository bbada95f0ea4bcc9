/*
 * Supplies an image's encoded bytes, from memory or from a regular file, through reads at explicit
 * offsets and through a forward stream of chunks. The sign of m_fd tells the two kinds of source
 * apart: it stays negative for memory, and reading, the change check and the destructor branch on
 * it. A stream keeps its own offset and pending bytes and leaves the source untouched, so several
 * streams can walk one source independently. Its offset already counts the pending bytes, which
 * next, readExactly and skip all rely on.
 */
#include "platform/uikit/ImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

FileIdentity identityOf(const struct stat& info) {
    return {.device = std::uint64_t(info.st_dev),
            .inode = std::uint64_t(info.st_ino),
            .size = std::uint64_t(info.st_size),
            .modifiedSeconds = std::int64_t(info.st_mtim.tv_sec),
            .modifiedNanoseconds = std::int64_t(info.st_mtim.tv_nsec),
            .changedSeconds = std::int64_t(info.st_ctim.tv_sec),
            .changedNanoseconds = std::int64_t(info.st_ctim.tv_nsec)};
}

}  // namespace

std::shared_ptr<const ImageSource> ImageSource::inMemory(std::shared_ptr<const Data> bytes,
                                                         std::int64_t wholeImageBudget) {
    std::shared_ptr<ImageSource> source(new ImageSource());
    // The span has to be taken before the pointer is moved from below; it stays valid because
    // m_owned then holds the same Data.
    source->m_bytes = bytes->span();
    source->m_wholeImageBudget = wholeImageBudget;
    source->m_owned = std::move(bytes);
    return source;
}

std::shared_ptr<const ImageSource> ImageSource::viewing(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->m_bytes = bytes;
    return source;
}

Expected<std::shared_ptr<const ImageSource>> ImageSource::ofFile(const FileDescriptor& file,
                                                                 std::uint64_t byteLimit) {
    if (!file) return Error{"The image file is not open."};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return Error{std::string("Cannot inspect the image file: ") + std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return Error{"The image file is not a regular file."};
    // The size on record decides at once, so a sparse file of a terabyte costs nothing.
    if (static_cast<std::uint64_t>(info.st_size) > byteLimit)
        return Error{"The image file holds " + std::to_string(info.st_size) + " bytes, more than the " +
                     std::to_string(byteLimit) + " allowed."};
    // The duplicate is closed by this source alone, so the caller may close its own descriptor at
    // once. It also does not leak into programs started by exec.
    const int fd = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Error{std::string("Cannot keep the image file open: ") + std::strerror(errno)};
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->m_fd = fd;
    source->m_byteLimit = byteLimit;
    source->m_size = static_cast<std::uint64_t>(info.st_size);
    source->m_identity = identityOf(info);
    return std::shared_ptr<const ImageSource>(std::move(source));
}

bool ImageSource::unchanged() const {
    if (m_fd < 0 || !m_identity) return true;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) return false;
    // Writing moves the write time; the change time is left out, since it also moves when
    // nothing of the bytes does: when the name is replaced by a rename or removed, or the
    // file's mode is changed.
    FileIdentity now = identityOf(info);
    // Copying the recorded change time makes those fields equal, so the comparison rests on
    // device, inode, size and write time.
    now.changedSeconds = m_identity->changedSeconds;
    now.changedNanoseconds = m_identity->changedNanoseconds;
    return now == *m_identity;
}

ImageSource::~ImageSource() {
    if (m_fd >= 0) ::close(m_fd);
}

std::ptrdiff_t ImageSource::read(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
    if (m_fd < 0) {
        // Checked first because the unsigned subtraction below would wrap for an offset past the
        // end.
        if (offset >= m_bytes.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(length, m_bytes.size() - offset);
        std::memcpy(out, m_bytes.data() + offset, count);
        return std::ptrdiff_t(count);
    }
    if (offset >= m_byteLimit) return 0;
    // With a limit of 100, a read of 64 bytes at offset 90 is cut to 10.
    length = std::size_t(std::min<std::uint64_t>(length, m_byteLimit - offset));
    for (;;) {
        const ssize_t count = ::pread(m_fd, out, length, off_t(offset));
        if (count >= 0) return count;
        // A signal that interrupts the call before any byte arrives is no failure, so the read is
        // tried again.
        if (errno != EINTR) return -1;
    }
}

std::span<const std::uint8_t> ImageStream::next() {
    // Leftovers of readExactly go out before anything new is read. After a failure nothing is
    // pending, so this returns an empty chunk and the file is not tried again.
    if (!m_pending.empty() || m_failed) {
        const std::span<const std::uint8_t> chunk = m_pending;
        m_pending = {};
        return chunk;
    }
    if (!m_source->isFile()) {
        // Memory is handed out in place, a slice at a time, so that a reader that copies
        // what it is given (WebP's incremental decoder does) copies no more than a chunk.
        const std::span<const std::uint8_t> all = m_source->m_bytes;
        if (m_offset >= all.size()) return {};
        const std::size_t count = std::min<std::uint64_t>(chunkSize, all.size() - m_offset);
        const std::span<const std::uint8_t> chunk = all.subspan(std::size_t(m_offset), count);
        m_offset += count;
        return chunk;
    }
    // Made on the first file read, so a stream over memory never allocates it.
    if (m_buffer.empty()) m_buffer.resize(chunkSize);
    const std::ptrdiff_t count = m_source->read(m_offset, m_buffer.data(), m_buffer.size());
    if (count < 0) {
        m_failed = true;
        return {};
    }
    // At the end count is 0: the offset stays put and the empty span is returned without setting
    // m_failed.
    m_offset += std::uint64_t(count);
    return {m_buffer.data(), std::size_t(count)};
}

bool ImageStream::readExactly(std::uint8_t* out, std::size_t length) {
    while (length > 0) {
        if (m_pending.empty()) {
            // next gives up its hold on the chunk it returns, so it is stored again here to keep
            // what this call does not use.
            m_pending = next();
            // Bytes copied before the end was met stay in out, and they are consumed from the
            // stream.
            if (m_pending.empty()) return false;
        }
        const std::size_t count = std::min(length, m_pending.size());
        std::memcpy(out, m_pending.data(), count);
        m_pending = m_pending.subspan(count);
        out += count;
        length -= count;
    }
    return true;
}

void ImageStream::skip(std::uint64_t count) {
    const std::size_t inChunk = std::size_t(std::min<std::uint64_t>(count, m_pending.size()));
    m_pending = m_pending.subspan(inChunk);
    // Only the part beyond the pending bytes moves the offset: skipping 100 with 30 pending drops
    // those 30 and adds 70. Passing the end is not reported here; the following next comes back
    // empty.
    m_offset += count - inChunk;
}
