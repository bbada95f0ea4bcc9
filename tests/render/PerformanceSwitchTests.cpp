// Each process-wide speed-up of the drawing stack can be switched off, and off, the
// libraries work the way they do by themselves.

#include "platform/render/BandWorkers.h"
#include "platform/render/SharedFontFiles.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>

#include <string>
#include <thread>

namespace {

std::string fontFile(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    return path;
}

// Shared, FreeType reads the very bytes harfbuzz was given and the face's generic slot
// carries the mapping; switched off, FreeType opens the file itself and the slot is left
// to whoever owns the face.
TEST(PerformanceSwitches, FontFilesSwitchedOffAreOpenedByEachLibraryItself) {
    const std::string path = fontFile("Inter");
    ASSERT_FALSE(path.empty());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "switched off");
        setSharedFontFilesEnabled(shared);
        EXPECT_EQ(sharedFontFilesEnabled(), shared);
        hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
        ASSERT_GT(hb_blob_get_length(blob), 0u);
        EXPECT_EQ(static_cast<unsigned long>(face->stream->size), hb_blob_get_length(blob));
        EXPECT_GT(face->num_glyphs, 100);
        const bool sameBytes =
            reinterpret_cast<const char*>(face->stream->base) == hb_blob_get_data(blob, nullptr);
        EXPECT_EQ(sameBytes, shared);
        EXPECT_EQ(face->generic.data != nullptr, shared);
        FT_Done_Face(face);
        hb_blob_destroy(blob);
    }
    setSharedFontFilesEnabled(true);
    FT_Done_FreeType(library);
}

TEST(PerformanceSwitches, BandWorkersSwitchedOffLeaveEveryBandToItsThread) {
    BandWorkers::setSharedEnabled(false);
    EXPECT_EQ(BandWorkers::shared(), nullptr);
    BandWorkers::setSharedEnabled(true);
    EXPECT_EQ(BandWorkers::shared() != nullptr, std::thread::hardware_concurrency() > 1);
}

}  // namespace
