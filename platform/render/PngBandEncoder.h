#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/render/BandWorkers.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Encodes a frame drawn in bands into an 8-bit RGBA PNG as the bands arrive, so the
// frame's pixels are never held whole.
//
// Rows come in cairo's premultiplied ARGB32 words and are written with straight alpha,
// rounded to the nearest value. Every row is Paeth-filtered, which turns flat colours
// and smooth gradients into runs of zeros whatever their direction. A band is cut into
// groups of rows of at most 64 KiB filtered, each filtered and compressed on its own
// (RunDeflater) into a piece of the stream, and each band's pieces are joined in order
// into an IDAT chunk of its own. The groups of a large frame's band are shared out to
// BandWorkers; the bytes are the same whichever thread made them.
class PngFrameHistory;

class PngBandEncoder {
public:
    // Shares the work with BandWorkers::shared() when the frame is large enough
    // (sharesWork).
    PngBandEncoder(int width, int height);
    // With the given workers, or on the calling thread alone when workers is null.
    PngBandEncoder(int width, int height, BandWorkers* workers);
    // The next frame of a surface whose last frame was encoded with the same history: a
    // group of rows equal to the last frame's, with the row above it, is neither filtered
    // nor compressed again, its piece of the stream taken as it was made. On the calling
    // thread alone, since what changes from one frame to the next (a clock tick) is a few
    // groups. The groups are smaller than without a history (about 32 KiB filtered) and
    // counted from the frame's top whatever rows each call brings, so the rows may come
    // in runs of any length, and the frame's pieces go into one IDAT chunk: the bytes
    // depend on the frame's pixels alone. They differ from an encoder's without a
    // history; the pixels they read back as do not. The history is held until the
    // encoder is gone; a frame of another size starts it afresh.
    PngBandEncoder(int width, int height, PngFrameHistory& history);
    // Waits for rows still being encoded in the background.
    ~PngBandEncoder();
    PngBandEncoder(const PngBandEncoder&) = delete;
    PngBandEncoder& operator=(const PngBandEncoder&) = delete;

    // Whether a frame of this size is worth the shared workers: a small one is encoded
    // faster than the threads would start and wake.
    static bool sharesWork(int width, int height);

    // The next rows of the frame, top down: count rows of width words, stride bytes
    // apart. False, with the reason in error(), when memory runs out or more rows come
    // than the frame has.
    bool addRows(const std::uint8_t* pixels, int stride, int count);
    // The same, but a band shared out to the workers is encoded while the caller goes on
    // (to draw the next band): the call returns once its groups are begun. The rows must
    // stay as they are until the next addRows, addRowsInBackground or finish(), which
    // complete them first. Errors show in the call after, or in finish().
    bool addRowsInBackground(const std::uint8_t* pixels, int stride, int count);
    // Whether addRowsInBackground may return before its rows are encoded: only with
    // workers and without a history.
    bool encodesInBackground() const { return m_workers && !m_history; }

    // Whether the history holds the whole last frame, of this size, so that its rows
    // may be taken again (addKeptRows).
    bool keepsLastFrame() const { return m_keepsLastFrame; }
    // The next count rows as the last frame had them, for a caller that knows they are
    // unchanged: taken from the history, neither drawn again nor compared. Only when
    // keepsLastFrame(); false otherwise, as for addRows.
    bool addKeptRows(int count);

    // The PNG, once every row has come.
    Expected<Data> finish();

private:
    // What one thread needs to filter and compress a group of rows.
    struct Lane {
        std::vector<std::uint8_t> straightAbove;  // the row above, straight RGBA
        std::vector<std::uint8_t> straight;       // the row being filtered, straight RGBA
        std::vector<std::uint8_t> filtered;       // the group's filtered rows
        std::vector<std::uint32_t> tokens;        // RunDeflater's scratch
    };
    // One group's piece of the stream, made on some lane.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::uint32_t adler = 1;  // of the group's filtered rows alone
        std::size_t filteredSize = 0;
    };

    void prepareLane(Lane& lane) const;
    // Filters rows of a band and compresses them onto out, returning the Adler-32 of
    // the filtered rows. rowAbove is the premultiplied row above the first; when
    // aboveReady, the lane's straightAbove already holds it straightened.
    std::uint32_t encodeGroup(Lane& lane, const std::uint8_t* rowAbove, bool aboveReady,
                              const std::uint8_t* pixels, int stride, int count,
                              std::vector<std::uint8_t>& out) const;
    bool addBand(const std::uint8_t* pixels, int stride, int count, bool kept, bool background);
    // A band's groups on the workers: made ready (the calling thread sizes everything,
    // so no worker allocates), encoded, and joined in order onto the output.
    void prepareShared(const std::uint8_t* pixels, int stride, int count);
    void encodeShared(int group, int lane);
    void joinShared();
    // Waits for the band being encoded in the background, if any, and joins it.
    bool completeBackground();
    // known: the rows are the history's own, known to be unchanged.
    void addRowsWithHistory(const std::uint8_t* pixels, int stride, int count, bool known);
    void appendChunk(const char type[4], const std::uint8_t* data, std::size_t size);
    void endChunk(std::size_t start);

    int m_width;
    int m_height;
    int m_groupRows;  // rows of one group
    BandWorkers* m_workers;
    int m_rowsDone = 0;
    std::uint32_t m_adler = 1;
    std::vector<std::uint8_t> m_lastRow;  // the last row given, premultiplied
    // Lane 0 is the calling thread's. When m_aboveReady, its straightAbove holds
    // m_lastRow straightened, as after a band encoded on this thread alone.
    std::vector<Lane> m_lanes;
    bool m_aboveReady = true;
    std::vector<Piece> m_pieces;
    // The band shared out to the workers: its rows, and whether its groups are being
    // encoded in the background (their chunk begun at m_sharedChunk, the band's rows
    // counted in m_rowsDone).
    const std::uint8_t* m_sharedPixels = nullptr;
    int m_sharedStride = 0;
    int m_sharedCount = 0;
    std::function<void(int, int)> m_sharedWork;
    bool m_inBackground = false;
    std::size_t m_sharedChunk = 0;
    std::vector<std::uint8_t> m_output;
    std::string m_error;
    PngFrameHistory* m_history = nullptr;
    std::unique_lock<std::mutex> m_historyLock;
    int m_group = 0;                            // groups of the frame encoded so far
    std::vector<std::uint8_t> m_changedRows;    // by row: 1 where it is not the last frame's
    std::optional<std::size_t> m_historyChunk;  // where the one chunk of a frame with a history begins
    bool m_keepsLastFrame = false;

    friend class PngFrameHistory;
};

// What the last frame of one surface leaves for the next (PngBandEncoder): its rows as
// drawn and each group's piece of the stream. About the size of the frame's pixels.
class PngFrameHistory {
public:
    // How many groups the last frame took from the one before, and how many it had.
    int reusedGroups() const { return m_reused; }
    int groups() const { return int(m_pieces.size()); }

private:
    friend class PngBandEncoder;
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::uint32_t adler = 1;
        std::size_t filteredSize = 0;
    };

    std::mutex m_mutex;  // one frame at a time
    int m_width = 0;
    int m_height = 0;
    bool m_complete = false;           // the rows and pieces are of one whole frame
    std::vector<std::uint8_t> m_rows;  // premultiplied, width words a row, no padding
    std::vector<Piece> m_pieces;       // by group, top down
    int m_reused = 0;
};
