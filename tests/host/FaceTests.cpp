// Faces on the host's socket: a face in another process is shown what a face beside
// the host is, hears once of each change, taps through the host, and comes back by
// itself when the host does.

#include "tests/host/HostFixture.h"

#include "platform/host/Base64.h"
#include "platform/host/FaceService.h"
#include "platform/host/HostLink.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>

using nlohmann::json;
using ::testing::HasSubstr;

namespace {

constexpr std::string_view widgetKind = WidgetShared::widgetKind;

class FaceTest : public HostFixture {
protected:
    // The state file is written before the host starts, and the link is attached last, when there
    // is a host to answer it.
    void SetUp() override {
        HostFixture::SetUp();
        writeState(stateTitled("第一集"));
        startFacedHost();
        Expected<std::unique_ptr<HostLink>> link =
            HostLink::attach({.socketPath = socket(), .name = "test face"});
        ASSERT_TRUE(link) << link.error().message;
        m_link = std::move(*link);
    }
    // The link goes first, then the service, which was built on a reference to the host, and the
    // fixture's own teardown comes last.
    void TearDown() override {
        m_link.reset();
        m_faces.reset();
        HostFixture::TearDown();
    }
    void startFacedHost() {
        startHost();
        m_faces = std::make_unique<FaceService>(*m_host, AccessibilityVocabulary{});
    }
    // The service goes before the host it refers to. The link is left open on purpose, so that a
    // test can watch it lose the host and find it again.
    void stopFacedHost() {
        m_faces.reset();
        m_host.reset();
    }

    std::unique_ptr<FaceService> m_faces;
    std::unique_ptr<HostLink> m_link;
};

// Counts what a source tells its listeners.
struct Heard {
    // Atomic, because the count may be raised on another thread than the one on which the test
    // reads it.
    std::atomic<int> count{0};
    // Declared after the count, so the count is ready before the first call can come, and the
    // subscription ends before the count is destroyed.
    ChangeObservers::Subscription subscription;
    // The observer keeps this object's address, so a Heard has to stay where it was made.
    explicit Heard(SurfaceSource& source)
        : subscription(source.subscribe([this](std::uint64_t) { ++count; })) {}
};

TEST_F(FaceTest, AFaceOverTheSocketIsShownExactlyWhatTheHostDraws) {
    LocalSurfaces& beside = m_faces->surfaces();
    // One instant serves all the drawings and states, as what is shown may depend on the time.
    const Date instant = m_host->now();
    // Scale 0 asks for the device's own scale, which the answer then reports as the scale it was
    // drawn at; 2 is taken as given.
    for (const double scale : {0.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Expected<FaceSurface> far = m_link->surface(SurfaceKind::systemMedium, instant, scale);
        ASSERT_TRUE(far) << far.error().message;
        Expected<LaidOutSurface> laidOut = m_host->layoutSurface(SurfaceKind::systemMedium, instant);
        ASSERT_TRUE(laidOut);
        const double drawnAt = scale == 0 ? m_host->profile().scale : scale;
        // The reference is laid out and rendered straight from the host, without the socket or the
        // service, so an error shared by the near and far faces would still show.
        Expected<Data> drawn =
            m_host->renderer().renderPNG(renderSurfaceOf(*laidOut, drawnAt), laidOut->trees);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(far->scale, drawnAt);
        // Compared inside EXPECT_TRUE so that a failure prints the message and not two whole PNGs.
        EXPECT_TRUE(far->png->text() == drawn->text()) << "the face's pixels are not the host's drawing";
        Expected<FaceSurface> near = beside.surface(SurfaceKind::systemMedium, instant, scale);
        ASSERT_TRUE(near);
        EXPECT_EQ(far->info, near->info);
        // The order of the buttons matters too: next is the third, which the tap test relies on as
        // well.
        ASSERT_EQ(far->buttons.size(), 3u);
        EXPECT_EQ(far->buttons[2].parameters, (json{{"command", "next"}}));
    }
    Expected<json> farState = m_link->state(instant);
    Expected<json> nearState = beside.state(instant);
    ASSERT_TRUE(farState && nearState);
    // These two fields may differ between two requests for the same instant, so they are taken out
    // of both states before the comparison.
    for (const char* moving : {"version", "now"}) {
        farState->erase(moving);
        nearState->erase(moving);
    }
    EXPECT_EQ(*farState, *nearState);
    EXPECT_EQ(m_link->device().name, m_host->profile().name);
    EXPECT_EQ(m_link->surfaces(), m_host->surfaces());
    // Nothing runs on the lock screen yet: that is said, not drawn.
    Expected<FaceSurface> none = m_link->surface(SurfaceKind::lockScreen, instant, 0);
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error().message, HasSubstr("no Live Activity"));
}

TEST_F(FaceTest, ABatchAnswersEachSurfaceWithTheBytesASingleRequestGets) {
    FakeClient app(socket(), "app", "player", "run-1");
    ASSERT_TRUE(app.ask(HostProtocol::requestActivity("A-1", "PlaybackActivityAttributes",
                                                      readExample("attributes.json"),
                                                      readExample("state_playing.json"))));
    // The activity comes in over the app's connection and the face asks over its own, so the test
    // waits until the lock screen can be drawn before it fixes the instant.
    ASSERT_TRUE(eventually(
        [&] { return static_cast<bool>(m_link->surface(SurfaceKind::lockScreen, m_host->now(), 0)); }));
    const Date instant = m_host->now();
    // Moving and still surfaces, at the device's scale and another; the small widget is
    // asked for after the medium, so the order is the one asked, not the host's.
    const std::vector<SurfaceKind> kinds{SurfaceKind::lockScreen, SurfaceKind::systemMedium,
                                         SurfaceKind::systemSmall, SurfaceKind::dynamicIslandCompactTrailing};
    for (const double scale : {0.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // A promise can be fulfilled once, so each scale gets a new one.
        std::promise<std::vector<Expected<FaceSurface>>> told;
        m_link->surfacesAt(kinds, instant, scale, [&](std::vector<Expected<FaceSurface>> drawn) {
            told.set_value(std::move(drawn));
        });
        // Both forms of the call, the one that returns the batch and the one that hands it to a
        // callback, pass the same checks. get() blocks until the callback has run, which also
        // keeps the promise it refers to alive long enough.
        for (const std::vector<Expected<FaceSurface>>& batch :
             {m_link->surfacesAt(kinds, instant, scale), told.get_future().get()}) {
            ASSERT_EQ(batch.size(), kinds.size());
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                SCOPED_TRACE(surfaceShortName(kinds[i]));
                Expected<FaceSurface> single = m_link->surface(kinds[i], instant, scale);
                // The message comes from whichever of the two failed; reading the error of the one
                // that succeeded would be wrong.
                ASSERT_TRUE(single && batch[i])
                    << (batch[i] ? single.error().message : batch[i].error().message);
                // The answer at position i belongs to the surface asked for at position i.
                EXPECT_EQ(batch[i]->kind, kinds[i]);
                EXPECT_EQ(batch[i]->info, single->info);
                EXPECT_EQ(batch[i]->scale, single->scale);
                EXPECT_TRUE(batch[i]->png->text() == single->png->text());
            }
        }
    }
    // A surface that shows nothing says why in its place; the others are still drawn.
    ASSERT_TRUE(app.ask(HostProtocol::endActivity("A-1")));
    // The batch is asked for only after the end of the activity has reached the face, or its first
    // surface might still be drawn.
    ASSERT_TRUE(
        eventually([&] { return !m_link->surface(SurfaceKind::dynamicIslandExpanded, m_host->now(), 0); }));
    const std::vector<Expected<FaceSurface>> mixed =
        m_link->surfacesAt({SurfaceKind::dynamicIslandExpanded, SurfaceKind::systemLarge}, m_host->now(), 0);
    ASSERT_EQ(mixed.size(), 2u);
    ASSERT_FALSE(mixed[0]);
    EXPECT_THAT(mixed[0].error().message, HasSubstr("no Live Activity"));
    EXPECT_TRUE(mixed[1]);
}

// Two listeners, one over the socket and one beside the host, must hear the same number of changes
// for each case.
TEST_F(FaceTest, EachChangeOfWhatIsShownIsToldOnceAndNothingElse) {
    Heard far(*m_link);
    Heard near(m_faces->surfaces());
    // The marker: a change that is told for sure, after what is under test, so that
    // "nothing more" is seen without waiting for a time.
    int markers = 0;
    // The number in the title makes each marker differ from the last, so its reload always changes
    // what is shown and is always told.
    const auto mark = [&] {
        writeState(stateTitled("标记" + std::to_string(++markers)));
        ASSERT_EQ(m_host->reloadTimelines(widgetKind), WidgetHost::ReloadOutcome::reloaded);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        // How many times a listener hears of the change itself, without the marker that follows
        // it.
        int told;
    };
    // Kept outside the cases because they build on each other: the second connects the app, the
    // third starts its activity and the fourth updates that activity. They have to run in this
    // order.
    std::unique_ptr<FakeClient> app;
    const json playing = readExample("state_playing.json");
    const auto request = [&] {
        return HostProtocol::requestActivity("A-1", "PlaybackActivityAttributes",
                                             readExample("attributes.json"), playing);
    };
    const Case cases[] = {
        // Every family shows the new entry: one word for all three.
        {"a reload that changes the title",
         [&] {
             writeState(stateTitled("第二集"));
             ASSERT_EQ(m_host->reloadTimelines(widgetKind), WidgetHost::ReloadOutcome::reloaded);
         },
         1},
        {"an app connecting", [&] { app = std::make_unique<FakeClient>(socket(), "app", "player", "run-1"); },
         1},
        {"an activity starting", [&] { ASSERT_TRUE(app->ask(request())); }, 1},
        {"an update equal to the state shown",
         [&] { ASSERT_TRUE(app->ask(HostProtocol::updateActivity("A-1", playing))); }, 0},
        {"a tool asking for the status",
         [&] {
             // The tool connects, asks and leaves within the case; unlike an app's coming, none of
             // this alters what is shown.
             FakeClient tool(socket(), "tool", "status", "1");
             ASSERT_TRUE(tool.ask(HostProtocol::status()));
         },
         0},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        // The counts go on from case to case, so each case is measured from where it began.
        const int farBefore = far.count, nearBefore = near.count;
        change.change();
        mark();
        // The one more is the marker: the changed title gives 1 + 1 = 2, the equal update 0 + 1 =
        // 1.
        const int expected = change.told + 1;
        ASSERT_TRUE(eventually([&] { return far.count - farBefore >= expected; }));
        ASSERT_TRUE(eventually([&] { return near.count - nearBefore >= expected; }));
        // The marker's word came last; anything more would have come before it.
        EXPECT_EQ(near.count - nearBefore, expected);
        EXPECT_EQ(far.count - farBefore, expected);
    }
}

TEST_F(FaceTest, ATapOverTheSocketIsCarriedOutByTheHost) {
    const Point next = buttonCentre(SurfaceKind::systemMedium, {{"command", "next"}});
    // Turns the callback into a plain call: the promise lives in this function, and get() holds
    // the function open until the outcome is set.
    const auto tapped = [&](Point point) {
        std::promise<TapOutcome> outcome;
        m_link->tap(SurfaceKind::systemMedium, point, [&](TapOutcome result) { outcome.set_value(result); });
        return outcome.get_future().get();
    };
    // With no app connected the tap still finds the button and its intent; what fails is carrying
    // it out, and the error says so.
    TapOutcome withoutApp = tapped(next);
    EXPECT_EQ(withoutApp.hit, TapOutcome::Hit::intent);
    EXPECT_FALSE(withoutApp.performed);
    ASSERT_TRUE(withoutApp.error);
    EXPECT_THAT(*withoutApp.error, HasSubstr("no connected app performs"));

    std::atomic<int> performed{0};
    // The app offers the very intent type that the first tap reported, so the test need not spell
    // it out. It answers each message it gets but counts only the requests to perform an intent.
    FakeClient app(socket(), "app", "player", "run-1", {withoutApp.intentType},
                   [&](const json& message, Responder responder) {
                       if (message.value("type", "") == HostProtocol::Type::performIntent) ++performed;
                       responder.reply();
                   });
    // Tapping before the host has taken note of the app would fail as the first tap did, so the
    // test waits until the button is shown as available.
    ASSERT_TRUE(eventually([&] {
        Expected<FaceSurface> shown = m_link->surface(SurfaceKind::systemMedium, m_host->now(), 0);
        return shown && shown->buttons[2].available;
    })) << "the face never heard the app could perform next";
    TapOutcome withApp = tapped(next);
    EXPECT_TRUE(withApp.performed) << withApp.summary();
    EXPECT_EQ(withApp.performedBy, "player");
    // One tap is performed exactly once.
    EXPECT_EQ(performed, 1);

    // A point outside the surface hits nothing.
    TapOutcome off = tapped({-5, -5});
    EXPECT_EQ(off.hit, TapOutcome::Hit::none);
}

TEST_F(FaceTest, AFaceSaysTheHostIsGoneAndComesBackWithItByItself) {
    Heard heard(*m_link);
    stopFacedHost();
    ASSERT_TRUE(eventually([&] { return !m_link->hostReachable(); }));
    // The link marks the host gone before it tells its observers, so the word may follow a moment later.
    EXPECT_TRUE(eventually([&] { return heard.count >= 1; })) << "the face was not told the host went";
    // The clock is the system's here, since m_host is empty until the host is started again. With
    // the host gone the request must fail with a reason.
    Expected<json> gone = m_link->state(Date::now());
    ASSERT_FALSE(gone);
    EXPECT_THAT(gone.error().message, HasSubstr("is not answering"));

    // Written before the restart, so that finding this title later proves the state comes from the
    // new host.
    writeState(stateTitled("回来了"));
    // Read before the restart, so the word about the host's return cannot slip in ahead of it.
    const int before = heard.count;
    startFacedHost();
    ASSERT_TRUE(m_link->waitUntilReachable(std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return heard.count > before; })) << "the face was not told the host is back";
    // Being reachable does not yet mean the new entry is shown, so the state is asked for until
    // the title turns up. A surface without a label gives an empty text and the search simply goes
    // on.
    ASSERT_TRUE(eventually([&] {
        Expected<json> state = m_link->state(m_host->now());
        return state && (*state)["surfaces"][1].value("label", "").find("回来了") != std::string::npos;
    })) << "the face did not show the new host's surfaces";
}

TEST_F(FaceTest, AFaceThatClosesLeavesNoSubscriptionBehind) {
    // The one subscriber is the link that SetUp attached.
    ASSERT_EQ(m_faces->subscriberCount(), 1u);
    // A face opened and closed again and again, as a window a user reopens.
    for (int opened = 0; opened < 3; ++opened) {
        // The link is destroyed at the end of each round, which closes that face.
        Expected<std::unique_ptr<HostLink>> again =
            HostLink::attach({.socketPath = socket(), .name = "again"});
        ASSERT_TRUE(again) << again.error().message;
    }
    // The service may learn of a closed face only a little later, so the count is polled until it
    // is back to one.
    EXPECT_TRUE(eventually([&] { return m_faces->subscriberCount() == 1u; }))
        << m_faces->subscriberCount() << " subscriptions for the one face still open";
    // The one still open is still told.
    Heard heard(*m_link);
    // A count of one could also be a leftover, so a real change must still reach the link.
    writeState(stateTitled("还在"));
    ASSERT_EQ(m_host->reloadTimelines(widgetKind), WidgetHost::ReloadOutcome::reloaded);
    EXPECT_TRUE(eventually([&] { return heard.count >= 1; }));
}

TEST_F(FaceTest, FaceRequestsThatMakeNoSenseAreAnsweredWithWhy) {
    FakeClient face(socket(), "face", "raw", "1");
    // Each request is paired with words its error must contain, so a refusal for another reason
    // fails the test. The nine "small" also repeat a name, yet the answer has to speak of the
    // limit of 8: the length is judged before the duplicates.
    const struct {
        json request;
        const char* says;
    } cases[] = {
        {HostProtocol::surface("nowhere", 0, 0), "nowhere"},
        {HostProtocol::surface("medium", 0, 9), "scale"},
        {HostProtocol::surface("medium", 0, -1), "scale"},
        {{{"type", "surface"}, {"surface", "medium"}, {"at", "soon"}}, "seconds since 1970"},
        {{{"type", "state"}, {"at", "soon"}}, "seconds since 1970"},
        {HostProtocol::surfaces({"medium", "nowhere"}, 0, 0), "nowhere"},
        {HostProtocol::surfaces({"medium", "small", "medium"}, 0, 0), "medium twice"},
        {HostProtocol::surfaces({}, 0, 0), "names no surface"},
        {HostProtocol::surfaces(std::vector<std::string>(9, "small"), 0, 0), "more than the 8"},
        {{{"type", "surfaces"}, {"surfaces", "medium"}}, "a list of surface names"},
        {{{"type", "surfaces"}, {"surfaces", {"medium", 2}}}, "a list of surface names"},
        {{{"type", "surfaces"}}, "a list of surface names"},
        {HostProtocol::surfaces({"medium"}, 0, 9), "scale"},
        {{{"type", "surfaces"}, {"surfaces", {"medium"}}, {"at", "soon"}}, "seconds since 1970"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.request.dump());
        Expected<json> answer = face.ask(bad.request);
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error().message, HasSubstr(bad.says));
    }
    // Still answered after all that.
    EXPECT_TRUE(face.ask(HostProtocol::surface("medium", 0, 1)));
    // The same connection is used throughout, so a refused request must not close it or leave it
    // out of step.
    EXPECT_TRUE(face.ask(HostProtocol::surfaces({"medium", "small"}, 0, 1)));
}

TEST(Base64, RoundTripsEveryLengthAndRefusesWhatIsNotIt) {
    // Lengths 0 to 6 cover each remainder by three, and so each padding: none for 0, 3 and 6, two
    // signs for 1 and 4, one for 2 and 5.
    for (const char* text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const std::string encoded = base64Encoded(Data(std::string_view(text)));
        Expected<Data> decoded = base64Decoded(encoded);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(decoded->text(), text);
    }
    EXPECT_EQ(base64Encoded(Data(std::string_view("foobar"))), "Zm9vYmFy");
    // Two bytes are 16 bits, which fill three characters of six bits, and one "=" completes the
    // group of four.
    EXPECT_EQ(base64Encoded(Data(std::string_view("fo"))), "Zm8=");
    // Refused are a length that is no multiple of four, padding too long, too early or in
    // mid-text, and characters outside the alphabet. The byte \xc3 is negative where char is
    // signed, so a table lookup has to treat it as unsigned.
    for (const char* bad : {"Zm9", "Zm9v!mFy", "Z===", "Zm=v", "=m9v", "Zm8=Zm8=", "====", "Zm9v\xc3mFy",
                            "Zm9v Fy=", "Zm\xc3vZm9v"})
        EXPECT_FALSE(base64Decoded(bad)) << bad;
    // Every byte value, in a picture's length.
    std::string bytes;
    // 7919 is odd, so any 256 values of i in a row give all 256 bytes. The largest product,
    // 299,999 × 7919, is about 2.38 billion and fits in 32 unsigned bits.
    for (unsigned i = 0; i < 300'000; ++i) bytes += static_cast<char>(i * 7919u % 256);
    Expected<Data> decoded = base64Decoded(base64Encoded(Data(std::string_view(bytes))));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text(), bytes);
}

}  // namespace
