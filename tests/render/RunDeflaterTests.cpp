/*
 * Sends bytes through RunDeflater and back through libdeflate: pieces are compressed one after
 * another into a single raw DEFLATE stream, the stream is ended and inflated, and the result must
 * equal the input. The inputs differ in how long their runs are, where the runs start and whether
 * the data passes the size of one block. The random seed is fixed, so a failing case fails again
 * with the same bytes.
 */
#include "platform/render/RunDeflater.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The pieces joined and ended as a stream, inflated raw by libdeflate.
std::vector<std::uint8_t> inflatedPieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                                         std::size_t size, bool& ok) {
    std::vector<std::uint8_t> stream;
    for (const auto& piece : pieces) RunDeflater::compressPiece(piece, stream);
    // The pieces leave the stream open so that more can follow. Without this ending libdeflate
    // would look for another block and report bad data.
    stream.insert(stream.end(), RunDeflater::finalBlock, RunDeflater::finalBlock + 2);
    std::vector<std::uint8_t> out(size);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    // Given a place for the count, libdeflate accepts output shorter than the buffer, so the
    // comparison with size is what catches missing bytes. Surplus bytes do not fit and fail by
    // themselves.
    std::size_t written = 0;
    ok = libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.data(), out.size(),
                                       &written) == LIBDEFLATE_SUCCESS &&
         written == size;
    libdeflate_free_decompressor(decompressor);
    return out;
}

TEST(RunDeflater, PiecesOfEveryKindInflateToTheirBytes) {
    std::minstd_rand random(7);
    // Bytes of a small alphabet repeat by chance, so runs of two, three and more start
    // at every offset of the sixteen bytes the run search looks at together.
    const auto fewValues = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& byte : bytes) byte = std::uint8_t(random() % 3);
        return bytes;
    };
    const auto noise = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& byte : bytes) byte = std::uint8_t(random());
        return bytes;
    };
    const auto zeros = [](std::size_t size) { return std::vector<std::uint8_t>(size, 0); };
    // Runs of every length from 1 to 300, of alternating values.
    const auto everyRun = [](std::size_t) {
        // The lengths add up to 300 * 301 / 2 = 45150 bytes. The value is the length's parity, so
        // neighbouring runs differ and do not merge into longer ones.
        std::vector<std::uint8_t> bytes;
        for (std::size_t length = 1; length <= 300; ++length)
            bytes.insert(bytes.end(), length, std::uint8_t(length & 1));
        return bytes;
    };
    struct Case {
        std::string name;
        std::vector<std::vector<std::uint8_t>> pieces;
    };
    // A stored DEFLATE block holds at most 65535 bytes, so 70000 bytes of noise need more than
    // one. The last case puts unlike pieces next to each other, so each must start correctly where
    // the one before it ended.
    std::vector<Case> cases = {
        {"one byte", {zeros(1)}},
        {"a run ending at the last byte", {{5, 5, 5, 5}}},
        {"short pieces around the run search's width", {fewValues(17), fewValues(18), fewValues(19)}},
        {"few values over two blocks", {fewValues(65535 + 4000)}},
        {"noise, stored", {noise(70000)}},
        {"zeros over two blocks", {zeros(140000)}},
        {"runs of every length", {everyRun(0)}},
        {"pieces of every kind in a row", {fewValues(1000), zeros(5000), noise(3000), everyRun(0)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::uint8_t> expected;
        for (const auto& piece : test.pieces) expected.insert(expected.end(), piece.begin(), piece.end());
        bool ok = false;
        const std::vector<std::uint8_t> inflated = inflatedPieces(test.pieces, expected.size(), ok);
        // Stops the whole test, since the buffer means nothing after a failed inflate.
        ASSERT_TRUE(ok);
        EXPECT_EQ(inflated, expected);
    }
}

}  // namespace
