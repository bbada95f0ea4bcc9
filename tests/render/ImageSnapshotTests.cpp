/*
 * Exercises matchesReferenceImage against PNG files on disk: recording a reference and matching
 * it, failing on a changed pixel with three images written out, and failing with a hint when the
 * reference is absent or has another size. The fixture steers the function through two environment
 * variables, TOVANA_RECORD and TOVANA_SNAPSHOT_FAILURES, which are state of the whole process, so
 * SetUp and TearDown reset them around each test. The tests build small images in memory, pass
 * them as PNG data and then look at the result, its message or the files left in the failure
 * folder.
 */
#include "tests/support/ImageSnapshot.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// A reference folder and a failure folder of its own for each test.
class ImageSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart and the test's name keeps the tests of one
        // run apart, so no two share references.
        m_folder = std::filesystem::temp_directory_path() /
                   ("tovana-snapshot-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        // Only the outer folder is made. The failures folder must not exist yet, because the first
        // test takes its absence as the sign that no mismatch was reported.
        std::filesystem::create_directories(m_folder);
        ::setenv("TOVANA_SNAPSHOT_FAILURES", (m_folder / "failures").c_str(), 1);
        ::unsetenv("TOVANA_RECORD");
    }
    void TearDown() override {
        ::unsetenv("TOVANA_SNAPSHOT_FAILURES");
        ::unsetenv("TOVANA_RECORD");
        std::filesystem::remove_all(m_folder);
    }

    static Data png(const TestImage& image) { return *image.pngData(); }
    static TestImage square(std::uint32_t word) {
        TestImage image(8, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) image.setWord(x, y, word);
        }
        return image;
    }

    std::filesystem::path m_folder;
};

TEST_F(ImageSnapshotTest, RecordsThenMatchesWithinTolerance) {
    const std::string reference = (m_folder / "square.png").string();
    ::setenv("TOVANA_RECORD", "1", 1);
    EXPECT_TRUE(matchesReferenceImage(png(square(0xff3f8a7c)), reference));
    ::unsetenv("TOVANA_RECORD");
    ASSERT_TRUE(std::filesystem::exists(reference));

    EXPECT_TRUE(matchesReferenceImage(png(square(0xff3f8a7c)), reference));
    TestImage nudged = square(0xff3f8a7c);
    nudged.setWord(3, 3, 0xff408b7d);  // one step off in every channel
    // Red goes from 3f to 40, green from 8a to 8b and blue from 7c to 7d: each differs by 1,
    // within the tolerance of 2.
    EXPECT_TRUE(matchesReferenceImage(png(nudged), reference, {.channel = 2}));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "failures"));
}

TEST_F(ImageSnapshotTest, MismatchFailsAndWritesActualExpectedAndDiff) {
    const std::string reference = (m_folder / "square.png").string();
    ASSERT_TRUE(square(0xff3f8a7c).writePNG(reference));
    TestImage changed = square(0xff3f8a7c);
    changed.setWord(2, 5, 0xffffffff);

    const ::testing::AssertionResult result = matchesReferenceImage(png(changed), reference);
    EXPECT_FALSE(result);
    // One pixel of 8 x 8 = 64 is a share of about 0.0156, which the limit of 0.02 in the last
    // check lets through.
    EXPECT_THAT(result.message(), HasSubstr("1 of 64 pixels differ"));
    for (const char* name : {"square.actual.png", "square.expected.png", "square.diff.png"}) {
        EXPECT_TRUE(std::filesystem::exists(m_folder / "failures" / name)) << name;
    }
    const Expected<TestImage> diff = TestImage::readPNG((m_folder / "failures" / "square.diff.png").string());
    ASSERT_TRUE(diff.hasValue());
    EXPECT_EQ(diff->pixel(2, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_NE(diff->pixel(0, 0), (Pixel{255, 0, 0, 255}));

    // A share of differing pixels can be allowed.
    EXPECT_TRUE(matchesReferenceImage(png(changed), reference, {.channel = 2, .pixelShare = 0.02}));
}

TEST_F(ImageSnapshotTest, MissingReferenceOrOtherSizeFailsWithAHint) {
    const std::string reference = (m_folder / "absent.png").string();
    const ::testing::AssertionResult missing = matchesReferenceImage(png(square(0xff000000)), reference);
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.message(), HasSubstr("TOVANA_RECORD=1"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "failures" / "absent.actual.png"));

    ASSERT_TRUE(TestImage(4, 8).writePNG(reference));
    // The reference is now 4 x 8, so "8 x 8" in the message can only be the size of the image
    // under test.
    EXPECT_THAT(matchesReferenceImage(png(square(0xff000000)), reference).message(), HasSubstr("8 x 8"));
}

}  // namespace
