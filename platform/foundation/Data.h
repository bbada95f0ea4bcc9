#pragma once

#include "platform/foundation/Expected.h"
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

    // Reads the whole file behind a file URL. Fails when it cannot be opened or read.
    static Expected<Data> contentsOf(const URL& url);

    const std::uint8_t* bytes() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::span<const std::uint8_t> span() const { return m_bytes; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()}; }

    bool operator==(const Data&) const = default;

private:
    std::vector<std::uint8_t> m_bytes;
};
