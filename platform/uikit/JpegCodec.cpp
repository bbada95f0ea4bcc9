#include "platform/uikit/JpegCodec.h"

#include "platform/uikit/ImageLimits.h"

// jpeglib.h uses FILE and size_t without including their headers.
#include <cstddef>
#include <cstdio>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include <jpeglib.h>
// jerror.h comes after jpeglib.h, whose configuration decides which codes exist.
#include <jerror.h>

namespace {

// Progressive streams use about a dozen scans. Thousands of tiny ones are a known way to
// make a small file take minutes to decode, so a stream with more than this is refused.
constexpr int maxScans = 500;

// The library reports errors by calling error_exit, which must not return. It jumps
// back to the setjmp in the routine that called into the library; that routine keeps
// only trivially destructible locals, because the jump passes over them.
struct ErrorManager {
    jpeg_error_mgr base;  // first, so that the library's pointer converts back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpWithMessage(j_common_ptr info, const char* message) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(manager->message, sizeof manager->message, "%s", message);
    std::longjmp(manager->jump, 1);
}

[[noreturn]] void exitWithError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    jumpWithMessage(info, message);
}

// Warnings that mean the pixels are not what the file meant: a stream cut short (the
// source then feeds the decoder a fake end marker and it paints the rest grey) or
// damaged entropy data. Other warnings, such as stray bytes between markers, leave the
// image intact and are let through.
bool isDamage(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

void emitMessage(j_common_ptr info, int level) {
    // Levels of 0 and up are trace messages; -1 is a warning.
    if (level < 0 && isDamage(info->err->msg_code)) exitWithError(info);
}

void outputNothing(j_common_ptr) {}

// The decoder's scale in eighths: the smallest that covers the target on both sides.
int scaleEighths(PixelSize full, PixelSize target) {
    for (int eighths = 1; eighths < 8; ++eighths) {
        if ((std::int64_t{full.width} * eighths + 7) / 8 >= target.width &&
            (std::int64_t{full.height} * eighths + 7) / 8 >= target.height)
            return eighths;
    }
    return 8;
}

void countScans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > maxScans)
        jumpWithMessage(info, "The JPEG stream has too many scans.");
}

void installErrorManager(ErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = exitWithError;
    errors.base.emit_message = emitMessage;
    errors.base.output_message = outputNothing;
    errors.message[0] = '\0';
}

// libjpeg-turbo writes 4-byte pixels in any byte order; these match one native-endian
// 0xAARRGGBB word.
constexpr bool littleEndian = std::endian::native == std::endian::little;
constexpr J_COLOR_SPACE nativeOpaqueARGB = littleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
constexpr J_COLOR_SPACE nativeXRGB = littleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// The library state and everything the decoding routine fills, owned by the caller's
// frame so that it survives a jump and is released on every path.
// Feeds the library from an ImageStream, a chunk at a time.
struct StreamSource {
    jpeg_source_mgr base;  // first, so that the library's pointer converts back
    ImageStream* stream;
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    const std::span<const std::uint8_t> chunk = source->stream->next();
    if (chunk.empty()) {
        // A stream that ends (or fails to read) early ends in a fake end marker after
        // the warning that emitMessage turns into a failure, as with the library's own
        // sources.
        static const JOCTET endMarker[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = endMarker;
        source->base.bytes_in_buffer = sizeof endMarker;
        return TRUE;
    }
    source->base.next_input_byte = chunk.data();
    source->base.bytes_in_buffer = chunk.size();
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    if (std::size_t(count) <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += count;
        source->base.bytes_in_buffer -= std::size_t(count);
        return;
    }
    source->stream->skip(std::uint64_t(count) - source->base.bytes_in_buffer);
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

struct Decompression {
    explicit Decompression(const ImageSource& source) : stream(source), budget(source.wholeImageBudget()) {}

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    ImageStream stream;
    std::int64_t budget;  // for the coefficients of a stream of several scans
    StreamSource source{};
    bool keepPixels = false;
    // Rows go to the caller one at a time instead of into bitmap.
    bool streaming = false;
    bool cmyk = false;
    PixelSize target;
    PixelSize fullSize;
    Bitmap bitmap;
    std::vector<std::uint8_t> row;

    ~Decompression() { jpeg_destroy_decompress(&info); }
};

// CMYK and YCCK streams come out as CMYK. Files written by Adobe's tools store the
// components inverted, and almost all CMYK JPEGs come from them.
void convertCMYKRow(std::uint8_t* row, int width, bool inverted) {
    for (int x = 0; x < width; ++x) {
        std::uint8_t* at = row + x * 4;
        std::uint32_t c = at[0], m = at[1], y = at[2], k = at[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        const auto channel = [&](std::uint32_t ink) { return (ink * k + 127) / 255; };
        storePixelWord(at, 0xFF000000u | channel(c) << 16 | channel(m) << 8 | channel(y));
    }
}

// Reads the header and starts decompressing: the colour conversion chosen, the output
// sized, and the caller's buffers made. Returns nothing on success, or the reason for
// failure. See ErrorManager for why the locals here stay trivial; allocation failures
// propagate as exceptions to the caller.
const char* startDecompression(Decompression& job) {
    jpeg_decompress_struct& info = job.info;
    installErrorManager(job.errors);
    info.err = &job.errors.base;
    if (setjmp(job.errors.jump)) return job.errors.message;

    jpeg_create_decompress(&info);
    job.progress.progress_monitor = countScans;
    info.progress = &job.progress;
    job.source.base.init_source = initSource;
    job.source.base.fill_input_buffer = fillInput;
    job.source.base.skip_input_data = skipInput;
    job.source.base.resync_to_restart = jpeg_resync_to_restart;
    job.source.base.term_source = termSource;
    job.source.stream = &job.stream;
    info.src = &job.source.base;
    jpeg_read_header(&info, TRUE);

    // The header's size is checked before the library sizes any buffer from it.
    if (!ImageLimits::allows(info.image_width, info.image_height)) return "The JPEG image is too large.";
    job.fullSize = {int(info.image_width), int(info.image_height)};
    // A stream of several scans is decoded into a buffer of every coefficient of the
    // image (each component in whole blocks of 64, rounded to its sampling factors)
    // before the first row comes out.
    if (jpeg_has_multiple_scans(&info)) {
        std::int64_t coefficients = 0;
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const auto roundedUp = [](std::int64_t value, std::int64_t multiple) {
                return (value + multiple - 1) / multiple * multiple;
            };
            coefficients += roundedUp(component.width_in_blocks, component.h_samp_factor) *
                            roundedUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2;
        }
        if (coefficients * std::int64_t(sizeof(JCOEF)) > job.budget)
            return "The progressive JPEG image is too large to decode within the memory budget.";
    }

    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            info.out_color_space = nativeOpaqueARGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK;
            job.cmyk = true;
            break;
        default:
            return "The JPEG colour space is not supported.";
    }

    // Checking the stream needs every coefficient but no pixels, so it runs at the
    // cheapest scale.
    info.scale_num = unsigned(job.keepPixels ? scaleEighths(job.fullSize, job.target) : 1);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    if (info.output_components != 4) return "The JPEG stream decodes to an unexpected pixel format.";

    if (job.keepPixels && !job.streaming) {
        job.bitmap = Bitmap::blank(width, height);
    } else if (!job.streaming) {
        job.row.assign(std::size_t(width) * 4, 0);
    }

    jpeg_start_decompress(&info);
    return nullptr;
}

// Decodes the next row into rowBytes; the same contract as startDecompression.
const char* readRow(Decompression& job, std::uint8_t* rowBytes) {
    jpeg_decompress_struct& info = job.info;
    if (setjmp(job.errors.jump)) return job.errors.message;
    JSAMPROW rows[1] = {rowBytes};
    jpeg_read_scanlines(&info, rows, 1);
    if (job.cmyk) convertCMYKRow(rowBytes, int(info.output_width), info.saw_Adobe_marker);
    return nullptr;
}

const char* finishDecompression(Decompression& job) {
    if (setjmp(job.errors.jump)) return job.errors.message;
    // Reading on to the end marker finds streams cut short after the last row.
    jpeg_finish_decompress(&job.info);
    return nullptr;
}

const char* runDecompression(Decompression& job) {
    if (const char* failure = startDecompression(job)) return failure;
    jpeg_decompress_struct& info = job.info;
    while (info.output_scanline < info.output_height) {
        std::uint8_t* rowBytes =
            job.keepPixels ? job.bitmap.rowBytes(int(info.output_scanline)) : job.row.data();
        if (const char* failure = readRow(job, rowBytes)) return failure;
    }
    return finishDecompression(job);
}

Status decompress(Decompression& job) {
    try {
        if (const char* failure = runDecompression(job)) return Error{failure};
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the JPEG image."};
    }
    return success();
}

struct Compression {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const Bitmap* bitmap = nullptr;
    int quality = 0;

    ~Compression() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

const char* runCompression(Compression& job) {
    jpeg_compress_struct& info = job.info;
    installErrorManager(job.errors);
    info.err = &job.errors.base;
    if (setjmp(job.errors.jump)) return job.errors.message;

    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &job.buffer, &job.size);
    info.image_width = JDIMENSION(job.bitmap->width);
    info.image_height = JDIMENSION(job.bitmap->height);
    info.input_components = 4;
    info.in_color_space = nativeXRGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);
    // Optimal Huffman tables cost one more pass over the coefficients and save about a
    // tenth of the file.
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<std::uint8_t*>(job.bitmap->rowBytes(int(info.next_scanline)))};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return nullptr;
}

}  // namespace

bool JpegCodec::matches(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

PixelSize JpegCodec::scaledSize(PixelSize full, PixelSize target) {
    // The library rounds a scaled side up, as here.
    const int eighths = scaleEighths(full, target);
    return {int((std::int64_t{full.width} * eighths + 7) / 8),
            int((std::int64_t{full.height} * eighths + 7) / 8)};
}

Expected<PixelSize> JpegCodec::validate(const ImageSource& source) {
    Decompression job(source);
    if (auto result = decompress(job); !result) return result.error();
    return job.fullSize;
}

Expected<PixelSize> JpegCodec::validate(std::span<const std::uint8_t> bytes) {
    return validate(*ImageSource::viewing(bytes));
}

Expected<Bitmap> JpegCodec::decode(const ImageSource& source, PixelSize target) {
    Decompression job(source);
    job.keepPixels = true;
    job.target = target;
    if (auto result = decompress(job); !result) return result.error();
    return std::move(job.bitmap);
}

Expected<Data> JpegCodec::encode(const Bitmap& bitmap, double quality) {
    // 65500 is the largest side the format can record.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > 65500 || bitmap.height > 65500 ||
        bitmap.stride < bitmap.width * 4 ||
        bitmap.pixels.size() <
            std::size_t(bitmap.stride) * std::size_t(bitmap.height - 1) + std::size_t(bitmap.width) * 4)
        return Error{"The bitmap to encode as JPEG is empty or inconsistent."};
    Compression job;
    job.bitmap = &bitmap;
    job.quality = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    if (job.quality < 1) job.quality = 1;
    try {
        if (const char* failure = runCompression(job)) return Error{failure};
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to encode the JPEG image."};
    }
    return Data(std::vector<std::uint8_t>(job.buffer, job.buffer + job.size));
}

struct JpegCodec::RowReader::State {
    explicit State(const ImageSource& source) : job(source) {}
    Decompression job;
};

JpegCodec::RowReader::RowReader(std::unique_ptr<State> state, PixelSize size)
    : m_state(std::move(state)), m_size(size) {}

JpegCodec::RowReader::~RowReader() = default;

Expected<std::unique_ptr<JpegCodec::RowReader>> JpegCodec::RowReader::open(const ImageSource& source,
                                                                           PixelSize target) {
    try {
        auto state = std::make_unique<State>(source);
        Decompression& job = state->job;
        job.keepPixels = true;
        job.streaming = true;
        job.target = target;
        if (const char* failure = startDecompression(job)) return Error{failure};
        const PixelSize size{int(job.info.output_width), int(job.info.output_height)};
        return std::unique_ptr<RowReader>(new RowReader(std::move(state), size));
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the JPEG image."};
    }
}

bool JpegCodec::RowReader::read(std::uint8_t* row) {
    if (m_failed || m_nextRow >= m_size.height) return false;
    try {
        if (readRow(m_state->job, row)) {
            m_failed = true;
            return false;
        }
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return false;
    }
    ++m_nextRow;
    return true;
}
