#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A byte buffer, as whole-file reads hand it out.
class Data {
public:
    Data() = default;
    explicit Data(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    explicit Data(std::string_view text) : m_bytes(text.begin(), text.end()) {}

    // Reads the whole regular file behind a file URL, at most byteLimit bytes. Fails
    // when it cannot be opened or read, is no regular file (a folder, a FIFO, a
    // device), or holds more than byteLimit bytes. The buffer grows only with what has
    // been read, so a file that claims a huge size costs nothing before it is refused.
    static Expected<Data> contentsOf(const URL& url, std::size_t byteLimit);
    // The same, from an open descriptor, read from where it stands to its end.
    static Expected<Data> contentsOf(const FileDescriptor& file, std::size_t byteLimit);

    const std::uint8_t* bytes() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::span<const std::uint8_t> span() const { return m_bytes; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()}; }

    bool operator==(const Data&) const = default;

private:
    std::vector<std::uint8_t> m_bytes;
};
