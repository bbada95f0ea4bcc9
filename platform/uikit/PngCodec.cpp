#include "platform/uikit/PngCodec.h"

#include "platform/uikit/BoxDownscaler.h"
#include "platform/uikit/ImageLimits.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng reports errors through the error callback, which records the message and
// jumps back to the setjmp in the routine that called into the library. Those routines
// keep only trivially destructible locals, because the jump passes over them; what
// they fill lives in a job owned by the caller's frame.
struct Messages {
    char text[200] = "";
};

[[noreturn]] void failWithMessage(png_structp png, png_const_charp message) {
    auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
    std::snprintf(messages->text, sizeof messages->text, "%s", message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

struct Reading {
    explicit Reading(const ImageSource& source) : stream(source) {}

    Messages messages;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ImageStream stream;
    bool keepPixels = false;
    PixelSize target;
    PixelSize fullSize;
    // The downscaled rows go to the caller one at a time instead of into a bitmap.
    bool streaming = false;
    bool interlaced = false;
    int nextRow = 0;  // of the source, in a sequential image
    std::vector<std::uint8_t> row;
    std::optional<BoxDownscaler> downscaler;

    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

void readBytes(png_structp png, png_bytep out, std::size_t length) {
    auto* job = static_cast<Reading*>(png_get_io_ptr(png));
    if (!job->stream.readExactly(out, length))
        png_error(png, job->stream.failed() ? "The PNG file cannot be read." : "The PNG stream ends early.");
}

// Reads the header and sets up the reading: every row comes out as straight 8-bit RGBA,
// and with keepPixels a downscaler waits for them. Returns nothing on success, or the
// reason for failure; see Messages for why the locals here stay trivial.
const char* startReading(Reading& job) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.messages, failWithMessage, ignoreWarning);
    if (!job.png) return "There is not enough memory to decode the PNG image.";
    job.info = png_create_info_struct(job.png);
    if (!job.info) return "There is not enough memory to decode the PNG image.";
    if (setjmp(png_jmpbuf(job.png))) return job.messages.text;

    // The size is checked below, against ImageLimits, before anything is sized from it;
    // libpng's own lower default cap is lifted so that every refusal for size is ours.
    png_set_user_limits(job.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(job.png, &job, readBytes);
    png_read_info(job.png, job.info);

    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    if (!ImageLimits::allows(width, height)) return "The PNG image is too large.";
    job.fullSize = {int(width), int(height)};

    // Every colour type and depth becomes straight 8-bit RGBA: palettes, low bit
    // depths and transparency chunks are expanded, 16-bit samples rounded to 8 bits.
    const int colorType = png_get_color_type(job.png, job.info);
    png_set_expand(job.png);
    png_set_scale_16(job.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job.png);
    png_set_add_alpha(job.png, 0xFF, PNG_FILLER_AFTER);
    // Interlacing is left to us: libpng then hands out each pass's own rows, which we
    // place without ever holding the image the passes build up.
    job.interlaced = png_get_interlace_type(job.png, job.info) != PNG_INTERLACE_NONE;
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != std::size_t(width) * 4)
        return "The PNG image decodes to an unexpected pixel format.";

    job.row.assign(std::size_t(width) * 4, 0);
    if (job.keepPixels) {
        job.downscaler.emplace(
            job.fullSize, PngCodec::scaledSize(job.fullSize, job.target),
            job.interlaced ? BoxDownscaler::Order::passes : BoxDownscaler::Order::sequential,
            job.streaming ? BoxDownscaler::Keep::lastRow : BoxDownscaler::Keep::everyRow);
    }
    return nullptr;
}

// Reads the next source row of a sequential image into the downscaler, if any.
const char* readSourceRow(Reading& job) {
    if (setjmp(png_jmpbuf(job.png))) return job.messages.text;
    png_read_row(job.png, job.row.data(), nullptr);
    if (job.keepPixels) job.downscaler->addPixels(job.nextRow, job.row.data(), 0, 1, job.fullSize.width);
    ++job.nextRow;
    return nullptr;
}

const char* readPasses(Reading& job) {
    if (setjmp(png_jmpbuf(job.png))) return job.messages.text;
    const png_uint_32 width = png_uint_32(job.fullSize.width);
    const png_uint_32 height = png_uint_32(job.fullSize.height);
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = int(PNG_PASS_COLS(width, pass));
        const int rows = int(PNG_PASS_ROWS(height, pass));
        // The library skips passes that hold no pixels of a small image.
        if (columns == 0 || rows == 0) continue;
        if (job.keepPixels) {
            job.downscaler->beginPass({int(PNG_PASS_START_ROW(pass)), 1 << PNG_PASS_ROW_SHIFT(pass),
                                       int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass)});
        }
        for (int r = 0; r < rows; ++r) {
            png_read_row(job.png, job.row.data(), nullptr);
            if (job.keepPixels) {
                job.downscaler->addPixels(int(PNG_ROW_FROM_PASS_ROW(r, pass)), job.row.data(),
                                          int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass),
                                          columns);
            }
        }
    }
    return nullptr;
}

const char* finishReading(Reading& job) {
    if (setjmp(png_jmpbuf(job.png))) return job.messages.text;
    // The chunks after the image data are read too, so a file cut short before its
    // end chunk, or with a damaged one, is refused.
    png_read_end(job.png, nullptr);
    return nullptr;
}

const char* runReading(Reading& job) {
    if (const char* failure = startReading(job)) return failure;
    if (job.interlaced) {
        if (const char* failure = readPasses(job)) return failure;
    } else {
        while (job.nextRow < job.fullSize.height)
            if (const char* failure = readSourceRow(job)) return failure;
    }
    return finishReading(job);
}

Status read(Reading& job) {
    try {
        if (const char* failure = runReading(job)) return Error{failure};
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the PNG image."};
    }
    return success();
}

struct Writing {
    Messages messages;
    png_structp png = nullptr;
    png_infop info = nullptr;
    const Bitmap* bitmap = nullptr;
    bool opaque = true;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> output;

    ~Writing() { png_destroy_write_struct(&png, &info); }
};

void writeBytes(png_structp png, png_bytep bytes, std::size_t length) {
    auto* job = static_cast<Writing*>(png_get_io_ptr(png));
    // An exception must not unwind through the library's frames, and the jump must
    // not leave from inside a handler, so the failure is raised after it.
    bool outOfMemory = false;
    try {
        job->output.insert(job->output.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) png_error(png, "There is not enough memory to encode the PNG image.");
}

void flushNothing(png_structp) {}

const char* runWriting(Writing& job) {
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.messages, failWithMessage, ignoreWarning);
    if (!job.png) return "There is not enough memory to encode the PNG image.";
    job.info = png_create_info_struct(job.png);
    if (!job.info) return "There is not enough memory to encode the PNG image.";
    if (setjmp(png_jmpbuf(job.png))) return job.messages.text;

    const Bitmap& bitmap = *job.bitmap;
    png_set_write_fn(job.png, &job, writeBytes, flushNothing);
    png_set_IHDR(job.png, job.info, png_uint_32(bitmap.width), png_uint_32(bitmap.height), 8,
                 job.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    const int channels = job.opaque ? 3 : 4;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* source = bitmap.rowBytes(y);
        for (int x = 0; x < bitmap.width; ++x) {
            const RGBA8 color = unpremultiplied(loadPixelWord(source + x * 4));
            std::uint8_t* out = job.row.data() + std::size_t(x) * channels;
            out[0] = color.red;
            out[1] = color.green;
            out[2] = color.blue;
            if (!job.opaque) out[3] = color.alpha;
        }
        png_write_row(job.png, job.row.data());
    }
    png_write_end(job.png, nullptr);
    return nullptr;
}

}  // namespace

bool PngCodec::matches(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof signature &&
           std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

PixelSize PngCodec::scaledSize(PixelSize full, PixelSize target) {
    return BoxDownscaler::outputSizeFor(full, scaledToCover(full, target));
}

Expected<PixelSize> PngCodec::validate(const ImageSource& source) {
    Reading job(source);
    if (auto result = read(job); !result) return result.error();
    return job.fullSize;
}

Expected<PixelSize> PngCodec::validate(std::span<const std::uint8_t> bytes) {
    return validate(*ImageSource::viewing(bytes));
}

Expected<Bitmap> PngCodec::decode(const ImageSource& source, PixelSize target) {
    Reading job(source);
    job.keepPixels = true;
    job.target = target;
    if (auto result = read(job); !result) return result.error();
    return job.downscaler->finish();
}

Expected<Data> PngCodec::encode(const Bitmap& bitmap) {
    // libpng refuses to write sides over a million unless told otherwise.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > 1000000 || bitmap.height > 1000000 ||
        bitmap.stride < bitmap.width * 4 ||
        bitmap.pixels.size() <
            std::size_t(bitmap.stride) * std::size_t(bitmap.height - 1) + std::size_t(bitmap.width) * 4)
        return Error{"The bitmap to encode as PNG is empty or inconsistent."};
    Writing job;
    job.bitmap = &bitmap;
    try {
        for (int y = 0; y < bitmap.height && job.opaque; ++y) {
            const std::uint8_t* row = bitmap.rowBytes(y);
            for (int x = 0; x < bitmap.width; ++x) {
                if (loadPixelWord(row + x * 4) >> 24 != 0xFF) {
                    job.opaque = false;
                    break;
                }
            }
        }
        job.row.assign(std::size_t(bitmap.width) * 4, 0);
        if (const char* failure = runWriting(job)) return Error{failure};
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to encode the PNG image."};
    }
    return Data(std::move(job.output));
}

struct PngCodec::RowReader::State {
    explicit State(const ImageSource& source) : job(source) {}
    Reading job;
};

PngCodec::RowReader::RowReader(std::unique_ptr<State> state, PixelSize size)
    : m_state(std::move(state)), m_size(size) {}

PngCodec::RowReader::~RowReader() = default;

Expected<std::unique_ptr<PngCodec::RowReader>> PngCodec::RowReader::open(const ImageSource& source,
                                                                         PixelSize target) {
    try {
        auto state = std::make_unique<State>(source);
        Reading& job = state->job;
        job.keepPixels = true;
        job.streaming = true;
        job.target = target;
        if (const char* failure = startReading(job)) return Error{failure};
        // The last pass of an interlaced image finishes rows all over it.
        if (job.interlaced) return std::unique_ptr<RowReader>();
        const PixelSize size = job.downscaler->outputSize();
        return std::unique_ptr<RowReader>(new RowReader(std::move(state), size));
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the PNG image."};
    }
}

bool PngCodec::RowReader::read(std::uint8_t* row) {
    if (m_failed || m_nextRow >= m_size.height) return false;
    Reading& job = m_state->job;
    try {
        while (job.downscaler->finishedRows() <= m_nextRow) {
            if (job.nextRow >= job.fullSize.height || readSourceRow(job)) {
                m_failed = true;
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return false;
    }
    std::memcpy(row, job.downscaler->lastRow(), std::size_t(m_size.width) * 4);
    ++m_nextRow;
    return true;
}
