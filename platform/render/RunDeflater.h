#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A deflate compressor for filtered image rows, built for speed over ratio.
//
// Its only matches are runs: a byte repeated (distance 1). Paeth-filtered rows of flat
// interface colours are almost all runs of zeros, and the rest (artwork, the edges of
// glyphs) hardly repeats at any distance a general matcher would find quickly, so
// searching for runs alone costs a small part of zlib's matching for files about the
// size its level 3 makes. Each block gets Huffman codes made for its own bytes, and a
// block the codes would not shrink is stored.
//
// Pieces are compressed apart (in any order, on any thread) and joined in order: each
// ends on a byte boundary with no final block, so one stream is the concatenation of
// the pieces followed by finalBlock().
class RunDeflater {
public:
    // Bytes per block: each block carries its own codes (about 60 to 100 bytes of
    // them), so larger blocks cost less, and smaller ones follow the content better
    // where artwork meets a flat background. 64 KiB is also the most one stored block
    // holds.
    static constexpr std::size_t blockBytes = 65535;
    // The most scratch entries a block needs: one per run of at least three bytes, and
    // one more.
    static constexpr std::size_t blockTokens = blockBytes / 3 + 2;

    // Appends one piece holding data to out. A piece refers to no byte before its own.
    static void compressPiece(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
    // The same with scratch of the caller's, so that with blockTokens reserved in it
    // and room in out, nothing is allocated.
    static void compressPiece(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                              std::vector<std::uint32_t>& scratch);

    // The empty last block that ends a stream of pieces.
    static constexpr std::uint8_t finalBlock[2] = {0x03, 0x00};
};
