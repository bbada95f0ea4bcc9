/*
 * Turns bytes into padded base64 text and back, with one alphabet string and a reverse table
 * computed from it at compile time, so the two directions cannot disagree. Encoding takes three
 * bytes at a time and fills a shorter tail with '='. Decoding works out its output size from the
 * padding, runs through the full groups collecting errors as it goes, and treats the last group
 * apart, since padding may stand only there.
 */
#include "platform/host/Base64.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character of the alphabet; 0x80 for every other byte.
constexpr std::array<std::uint8_t, 256> decodeTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0x80);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

}  // namespace

std::string base64Encoded(const Data& data) {
    const std::uint8_t* bytes = data.bytes();
    const std::size_t size = data.size();
    std::string text;
    // The exact length, as a partial group still takes four characters: 4 bytes give (4 + 2) / 3 *
    // 4 = 8.
    text.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    if (const std::size_t left = size - i; left > 0) {
        // Absent bytes count as zero bits. A lone 0xFF makes the group 0xFF0000, whose top two
        // sextets are 63 and 48, so the text is "/w==".
        const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += left == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

Expected<Data> base64Decoded(std::string_view text) {
    const Error bad{"not base64 text"};
    if (text.size() % 4 != 0) return bad;
    if (text.empty()) return Data(std::vector<std::uint8_t>{});
    // Padding only at the end: one or two '=' in the last group.
    std::size_t padding = 0;
    // At least four characters are left here, so looking at the last but one is in range.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* out = bytes.data();
    // Every group but the last, four characters to three bytes; a character outside
    // the alphabet (padding included) sets the high bit of its value.
    const std::size_t whole = text.size() / 4 - 1;
    std::uint32_t invalid = 0;
    for (std::size_t group = 0; group < whole; ++group, in += 4, out += 3) {
        const std::uint32_t a = decodeTable[in[0]], b = decodeTable[in[1]], c = decodeTable[in[2]],
                            d = decodeTable[in[3]];
        // Valid values stay below 64, so bit 7 can only come from the table's 0x80. Checking once
        // after the loop is enough, because the bytes written for a bad group are thrown away.
        invalid |= a | b | c | d;
        const std::uint32_t value = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<std::uint8_t>(value >> 16);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value);
    }
    if (invalid & 0x80) return bad;
    std::uint32_t values[4];
    for (int k = 0; k < 4; ++k) {
        const bool padded = k >= 4 - static_cast<int>(padding);
        values[k] = padded ? 0 : decodeTable[in[k]];
        // With "A===" padding is 2, so the '=' at index 1 is looked up like any character and
        // refused.
        if (values[k] & 0x80) return bad;
    }
    const std::uint32_t value = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out[0] = static_cast<std::uint8_t>(value >> 16);
    // The vector has only 3 - padding bytes left here, so an unguarded write would run past its
    // end.
    if (padding < 2) out[1] = static_cast<std::uint8_t>(value >> 8);
    if (padding < 1) out[2] = static_cast<std::uint8_t>(value);
    return Data(std::move(bytes));
}
