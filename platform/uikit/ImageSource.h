#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/uikit/ImageLimits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// What tells one version of a file from another without reading it: the file (device
// and inode), its size and the times of its last write and last change. Writing to a
// file in place, cutting it or growing it changes its change time, which no program
// can set back.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Where an image's encoded bytes are read from: bytes in memory, or a regular file.
//
// A file is read through a descriptor of its own, duplicated from the one it was opened
// with, at explicit offsets (pread): it reads the file that was opened even after the
// name is renamed or replaced, and it shares no file offset with its opener. What the
// file holds may still change under it; every reader treats a stream that ends early
// or fails to read as damaged, never as a reason to wait or to read on.
class ImageSource {
public:
    // Bytes the source shares and keeps alive. A program that may spend more memory on
    // one decode than a widget frame (a player preparing a cover) passes a larger
    // wholeImageBudget; every other source has ImageLimits' own.
    static std::shared_ptr<const ImageSource> inMemory(
        std::shared_ptr<const Data> bytes, std::int64_t wholeImageBudget = ImageLimits::wholeImageBudget);
    // Bytes the caller keeps alive for as long as the source is used.
    static std::shared_ptr<const ImageSource> viewing(std::span<const std::uint8_t> bytes);
    // The regular file behind `file`. Fails for anything else (a FIFO, a device, a
    // folder), and for a file whose recorded size is over byteLimit, before a byte is
    // read. No read goes past byteLimit either, so a file that grows afterwards reads
    // as cut short there.
    static Expected<std::shared_ptr<const ImageSource>> ofFile(const FileDescriptor& file,
                                                               std::uint64_t byteLimit);

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;
    ~ImageSource();

    bool isFile() const { return m_fd >= 0; }
    // How many bytes there are: for a file, its size when the source was made.
    std::uint64_t size() const { return m_fd >= 0 ? m_size : m_bytes.size(); }
    // The most a decoder that must hold the whole image may hold for this source.
    std::int64_t wholeImageBudget() const { return m_wholeImageBudget; }
    // For a file, the byte limit it was opened with and the version of it seen then.
    std::uint64_t byteLimit() const { return m_byteLimit; }
    const std::optional<FileIdentity>& identity() const { return m_identity; }
    // Whether the bytes can still be what they were when the source was made: always for
    // memory; for a file, whether its size and write time are still those identity()
    // names. A decode that read a file which changed while it was read, or before, may
    // hold pixels of neither version.
    bool unchanged() const;

    // Copies up to `length` bytes from `offset` into `out`: how many, 0 at the end, or
    // -1 when the file cannot be read.
    std::ptrdiff_t read(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;

private:
    friend class ImageStream;
    ImageSource() = default;

    std::shared_ptr<const Data> m_owned;
    std::span<const std::uint8_t> m_bytes;
    int m_fd = -1;
    std::uint64_t m_byteLimit = 0;
    std::uint64_t m_size = 0;
    std::optional<FileIdentity> m_identity;
    std::int64_t m_wholeImageBudget = ImageLimits::wholeImageBudget;
};

// Reads a source from its first byte on, a chunk at a time: a file through one buffer
// of chunkSize bytes, memory in slices of its own bytes, never copied.
class ImageStream {
public:
    static constexpr std::size_t chunkSize = 64 * 1024;

    explicit ImageStream(const ImageSource& source) : m_source(&source) {}

    // The bytes not handed out yet, at most chunkSize; empty at the end and once a read
    // failed. They stay valid until the next call on the stream.
    std::span<const std::uint8_t> next();
    // Copies exactly `length` bytes to `out`; false when the stream ends or fails first.
    bool readExactly(std::uint8_t* out, std::size_t length);
    // Passes over `count` bytes.
    void skip(std::uint64_t count);

    // Whether reading failed (rather than found the end).
    bool failed() const { return m_failed; }

private:
    const ImageSource* m_source;
    std::uint64_t m_offset = 0;               // in the source, of the byte after the chunk
    std::span<const std::uint8_t> m_pending;  // what is left of the current chunk
    std::vector<std::uint8_t> m_buffer;
    bool m_failed = false;
};
