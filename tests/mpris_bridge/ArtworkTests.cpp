/*
 * Exercises Artwork against real files in a temporary folder and a real HTTP server on the
 * loopback address. One fixture writes the files and removes them again; the other registers its
 * routes, binds a port and serves from a thread of its own until the test is over. Good covers are
 * compared byte for byte with what was stored or served, while the refusals only need to come back
 * as an error.
 */
#include "apps/mpris_bridge/Artwork.h"
#include "platform/host/kit/ArtworkWriter.h"

#include "platform/foundation/URL.h"
#include "platform/uikit/UIImage.h"
#include "tests/uikit/ImageFixtures.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Drawn and encoded afresh on each call, so the comparisons rely on equal pixels giving equal
// bytes. The largest channel value is 7 * 30 = 210, which fits a byte.
Data cover() {
    return UIImage::pngData(
               Bitmap::generated(8, 8,
                                 [](int x, int y) {
                                     return RGBA8{std::uint8_t(x * 30), std::uint8_t(y * 30), 90, 255};
                                 }))
        .value();
}

class ArtworkFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-art-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        write("cover.png", cover().text());
        write("notes.txt", "not an image");
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void write(const std::string& name, std::string_view bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when the method returns.
        std::ofstream(m_folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string url(const std::string& name) {
        return URL::fileURL((m_folder / name).string()).absoluteString();
    }

    std::filesystem::path m_folder;
};

TEST_F(ArtworkFiles, CopiesOnlyARegularImageFileWithinTheCap) {
    ASSERT_EQ(::mkfifo((m_folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(m_folder / "cover.png", m_folder / "link.png");
    std::filesystem::create_symlink(m_folder / "pipe", m_folder / "link-to-pipe");
    std::filesystem::create_directory(m_folder / "folder.png");

    auto read = Artwork::readFile(url("cover.png"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, cover());
    // A symlink to a regular image is followed.
    EXPECT_TRUE(Artwork::readFile(url("link.png")));

    struct Case {
        std::string url;
        Artwork::Limits limits;
    };
    // Each entry fails for a reason of its own. The 16-byte cap is below any PNG, whose signature
    // and header chunk alone take 8 + 25 = 33 bytes. The address with the host "elsewhere" has the
    // path of a cover that does exist, so only the host can rule it out.
    const Case refused[] = {
        {url("missing.png"), {}},
        {url("notes.txt"), {}},
        // A FIFO would block a reader for ever; it is refused, behind a symlink too.
        {url("pipe"), {}},
        {url("link-to-pipe"), {}},
        {url("folder.png"), {}},
        {url("cover.png"), {.maxBytes = 16}},
        {"file://elsewhere" + (m_folder / "cover.png").string(), {}},
        {"data:image/png;base64,AAAA", {}},
    };
    for (const Case& c : refused) EXPECT_FALSE(Artwork::readFile(c.url, c.limits)) << c.url;
}

// A cover is handed over as the kit prepares it (its own tests hold the sizes): one
// larger than the widget draws comes at the widget's size.
TEST_F(ArtworkFiles, HandsOverTheCoverTheKitPrepares) {
    const Data large = jpegFixture(3000, 3000, [](int, int) { return RGBA8{40, 90, 120, 255}; });
    write("cover", large.text());
    // The cap is set to 64 MiB so that the file's size cannot be what decides here. The name has
    // no extension, so the format has to be found in the bytes.
    const Expected<Data> read = Artwork::readFile(url("cover"), {.maxBytes = 64 << 20});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, *ArtworkWriter::prepared(large, "cover"));
    // The decoder's nearest scale at or over the widget's size: 3/8 of 3000.
    EXPECT_EQ(UIImage::fromData(*read)->pixelWidth(), 1125);
}

TEST(ArtworkKind, TellsFilesFromWebAddresses) {
    EXPECT_EQ(Artwork::kindOf("file:///a.png"), Artwork::Kind::file);
    EXPECT_EQ(Artwork::kindOf("file://localhost/a.png"), Artwork::Kind::file);
    // The scheme is matched without regard to case.
    EXPECT_EQ(Artwork::kindOf("HTTPS://cdn.example/a.png"), Artwork::Kind::web);
    EXPECT_EQ(Artwork::kindOf("http://127.0.0.1:8/a.png"), Artwork::Kind::web);
    EXPECT_EQ(Artwork::kindOf("ftp://cdn.example/a.png"), Artwork::Kind::none);
    EXPECT_EQ(Artwork::kindOf(""), Artwork::Kind::none);
}

// A cover server on 127.0.0.1 with one path per way a fetch can go.
class ArtworkServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.Get("/cover.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(cover().text()), "image/png");
        });
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html>no image</html>", "text/html");
        });
        m_server.Get("/large.png", [](const httplib::Request&, httplib::Response& response) {
            // 65,536 bytes with their length announced, four times the 16,384 that the refusal
            // test allows.
            response.set_content(std::string(64 * 1024, 'x'), "image/png");
        });
        // No length announced: the cap holds while the body streams in.
        m_server.Get("/endless.png", [](const httplib::Request&, httplib::Response& response) {
            // The provider is called again for as long as it returns true. Against a cap of 16,384
            // bytes, four chunks fill it and the fifth goes over; once the client has hung up, the
            // write fails and ends the response.
            response.set_chunked_content_provider("image/png", [](std::size_t, httplib::DataSink& sink) {
                const std::string chunk(4096, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Sends a little, then nothing until the test ends.
        m_server.Get("/stalled.png", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("image/png",
                                                  [this](std::size_t offset, httplib::DataSink& sink) {
                                                      // The offset counts the bytes sent so far: 0 on the
                                                      // first call, 4 on the next, which then waits.
                                                      // Returning false breaks the response off.
                                                      if (offset == 0) return sink.write("\x89PNG", 4);
                                                      std::unique_lock lock(m_mutex);
                                                      m_released.wait(lock, [this] { return m_release; });
                                                      return false;
                                                  });
        });
        m_server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/cover.png");
        });
        // Binding comes before the thread starts, so the port is known and a request made before
        // the server accepts waits in the backlog.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    void TearDown() override {
        {
            // The stalled handler has to be let go before the join, which would otherwise wait for
            // it for ever. Setting the flag under the mutex keeps the wake-up from falling between
            // the handler's check and its wait.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex. It is never reset, as every test gets a new fixture.
    bool m_release = false;
};

TEST_F(ArtworkServer, FetchesACoverAndFollowsARedirect) {
    auto fetched = Artwork::fetch(url("/cover.png"));
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(*fetched, cover());
    EXPECT_TRUE(Artwork::fetch(url("/moved")));
}

TEST_F(ArtworkServer, GivesNoArtworkForWhatIsNoCoverOrNeverArrives) {
    // The byte cap is there for the large and endless bodies, the one-second timeout for the
    // stalled one, whose connection stays open without sending more.
    const Artwork::Limits small{.maxBytes = 16 * 1024, .timeoutSeconds = 1};
    for (const char* path : {"/missing.png", "/page", "/large.png", "/endless.png", "/stalled.png"}) {
        auto fetched = Artwork::fetch(url(path), small);
        EXPECT_FALSE(fetched) << path;
    }
}

TEST(ArtworkFetch, GivesUpOnAServerThatNeverAnswersOrIsGone) {
    const Artwork::Limits small{.timeoutSeconds = 1};
    // Bound and listening, but nobody ever accepts: the connection waits in the backlog.
    httplib::Server silent;
    const int port = silent.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/cover.png";
    EXPECT_FALSE(Artwork::fetch(address, small));
    silent.stop();
    EXPECT_FALSE(Artwork::fetch(address, small));
}

}  // namespace
