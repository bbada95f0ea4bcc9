#include "tests/host/HostFixture.h"

#include "platform/host/HostSession.h"
#include "platform/host/transport/HostProtocol.h"
#include "tests/support/PngReadBack.h"

#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <iterator>

using nlohmann::json;

namespace {

constexpr std::string_view widgetKind = WidgetShared::widgetKind;

// The sample activity's anchor: its countdown runs from here.
Date sampleAnchor() {
    return Date::fromTimeIntervalSinceReferenceDate(
        readExample("state_playing.json")["anchor"].get<double>());
}

// A host whose clock the test sets, with the sample activity running.
class SurfaceImageTest : public HostFixture {
protected:
    void startWithActivity() {
        m_seconds = sampleAnchor().timeIntervalSince1970() + 10;
        writeState(stateTitled("第一集"));
        startHost([this](WidgetHost::Options& options) {
            options.now = [this] { return Date::fromTimeIntervalSince1970(m_seconds.load()); };
        });
        m_app = std::make_unique<FakeClient>(socket(), "app", "fake-player", "run-1");
        ASSERT_TRUE(m_app->ask(HostProtocol::requestActivity("A-1", "PlaybackActivityAttributes",
                                                             readExample("attributes.json"),
                                                             readExample("state_playing.json"))));
    }

    void TearDown() override {
        m_app.reset();
        HostFixture::TearDown();
    }

    std::atomic<double> m_seconds{0};
    std::unique_ptr<FakeClient> m_app;
};

TEST_F(SurfaceImageTest, AnUnchangedSurfaceIsEncodedOnceAndAChangeOrALaterInstantDrawsAgain) {
    startWithActivity();
    const Date now = m_host->now();
    const auto png = [&](SurfaceKind kind, Date instant) {
        Expected<WidgetHost::SurfaceImage> image = m_host->surfaceImage(kind, instant);
        EXPECT_TRUE(image) << image.error().message;
        return image ? image->png : nullptr;
    };

    // A widget shows the same at every instant: one encode for every look until a reload.
    const auto medium = png(SurfaceKind::systemMedium, now);
    EXPECT_EQ(png(SurfaceKind::systemMedium, now), medium);
    EXPECT_EQ(png(SurfaceKind::systemMedium, now.addingTimeInterval(30)), medium);
    // A still picture holds for later instants only: earlier, a countdown that has run
    // out since may still have been running. The widget is drawn again, the same.
    const auto earlier = png(SurfaceKind::systemMedium, now.addingTimeInterval(-30));
    EXPECT_NE(earlier, medium);
    EXPECT_EQ(*earlier, *medium);
    writeState(stateTitled("第二集"));
    ASSERT_TRUE(m_app->ask(HostProtocol::reloadTimelines(widgetKind)));
    const auto reloaded = png(SurfaceKind::systemMedium, now);
    EXPECT_NE(reloaded, medium);
    EXPECT_NE(*reloaded, *medium);

    // The lock screen's countdown moves: the picture is kept for its instant only.
    const auto lock = png(SurfaceKind::lockScreen, now);
    EXPECT_EQ(png(SurfaceKind::lockScreen, now), lock);
    const auto later = png(SurfaceKind::lockScreen, now.addingTimeInterval(5));
    EXPECT_NE(*later, *lock);

    // The picture handed out holds the pixels a fresh draw makes (drawn with the last
    // frame's history, its bytes are cut otherwise).
    Expected<LaidOutSurface> laidOut =
        m_host->layoutSurface(SurfaceKind::lockScreen, now.addingTimeInterval(5));
    ASSERT_TRUE(laidOut);
    const Expected<ReadBackPNG> fresh = readBackPNG(*m_host->renderPNG(*laidOut)),
                                handed = readBackPNG(*later);
    ASSERT_TRUE(fresh.hasValue() && handed.hasValue());
    EXPECT_TRUE(*fresh == *handed);
}

TEST_F(SurfaceImageTest, TheOutFolderFollowsTheClockWhenNothingElseChanges) {
    startWithActivity();
    const std::string folder = m_root + "/out";
    const std::string lockScreen = folder + "/lockScreen.png";
    const auto contents = [&] {
        std::ifstream in(lockScreen, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    StopSignal stop;
    std::thread session([&] {
        HostSessionOptions options;
        options.outDirectory = folder;
        runHostSession(surfaces(), m_host.get(), options, stop);
    });

    ASSERT_TRUE(eventually([&] { return !contents().empty(); }, std::chrono::seconds(20)));
    const std::string first = contents();
    // Only the clock moves; the countdown on the lock screen must follow it.
    m_seconds = m_seconds.load() + 7;
    const bool redrawn =
        eventually([&] { return contents() != first && !contents().empty(); }, std::chrono::seconds(20));
    stop.request();
    session.join();
    EXPECT_TRUE(redrawn) << "out/lockScreen.png stayed as it was after the clock moved 7 s";
}

}  // namespace
