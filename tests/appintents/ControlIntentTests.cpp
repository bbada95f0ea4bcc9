/*
 * Checks the two playback control intents from construction to the handler call. A fixture owns a
 * main actor thread and installs a handler that records each command with the thread it arrived
 * on, so a test can compare both at once. One template holds the expectations the two intent types
 * share, and the tests add what sets them apart. The last test goes without the fixture, and so
 * without its recorder.
 */
#include "intents/ControlIntents.h"
#include "intents/TovanaLiveActivityControlIntent.h"
#include "intents/TovanaWidgetControlIntent.h"
#include "platform/appintents/IntentRegistry.h"
#include "platform/appintents/MainActor.h"
#include "platform/appintents/MainActorThread.h"
#include "shared/WidgetCommandCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The defaulted equality covers both fields, so the right command on the wrong thread fails a
// comparison as well.
struct Call {
    WidgetCommand command;
    std::thread::id thread;
    bool operator==(const Call&) const = default;
};

// Installs a handler that records its calls, from the main actor as a host app would.
class ControlIntentTest : public testing::Test {
protected:
    // Members are constructed before SetUp runs, so mainThread already exists here. perform()
    // returns once the handler is installed, so no test body starts without it.
    void SetUp() override {
        MainActor::perform([this] {
            WidgetCommandCenter::setHandler([this](WidgetCommand command) {
                calls.push_back({command, std::this_thread::get_id()});
            });
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it has to be gone before the fixture and its calls
        // vector are destroyed.
        MainActor::perform([] { WidgetCommandCenter::setHandler(std::nullopt); });
    }

    MainActorThread mainThread;
    std::vector<Call> calls;  // written only on the main actor, read after perform() returned
};

// Never performs the intent, so it needs neither a main actor thread nor a handler.
template <class Intent>
void expectControlIntentContent(IntentKind kind) {
    // The toggle comes from constructing the intent, not from its parameter, whose defaultValue()
    // is expected to be unset further down.
    EXPECT_EQ(Intent().command(), "toggle");
    EXPECT_EQ(Intent(WidgetCommand::previous).command(), "previous");
    EXPECT_EQ(Intent(WidgetCommand::next).command(), "next");

    Intent intent;
    intent.setCommand("next");
    EXPECT_EQ(intent.command(), "next");
    EXPECT_EQ(intent.parameterValues(), (nlohmann::json{{"command", "next"}}));
    EXPECT_EQ(intent.kind(), kind);
    EXPECT_TRUE(performsInAppProcess(intent.kind()));

    const IntentParameter<std::string>& parameter = intent.commandParameter();
    EXPECT_EQ(parameter.title(), LocalizedStringResource("command"));
    EXPECT_FALSE(parameter.description().has_value());
    EXPECT_FALSE(parameter.defaultValue().has_value());
    EXPECT_FALSE(parameter.inputOptions().has_value());
    EXPECT_FALSE(parameter.requestValueDialog().has_value());
    EXPECT_EQ(parameter.inputConnectionBehavior(), InputConnectionBehavior::default_);

    EXPECT_EQ(Intent::title(), LocalizedStringResource("播放控制"));
    EXPECT_FALSE(Intent::openAppWhenRun);
    EXPECT_FALSE(Intent::isDiscoverable);
}

TEST(ControlIntents, ShareTheirContentAndDifferInDescriptionAndKind) {
    expectControlIntentContent<TovanaWidgetControlIntent>(IntentKind::audioPlayback);
    expectControlIntentContent<TovanaLiveActivityControlIntent>(IntentKind::liveActivity);
    // The comma is the ideographic one (U+3001), and the slash has a blank on each side.
    EXPECT_EQ(TovanaWidgetControlIntent::description().descriptionText.key,
              "在桌面卡片上播放\u3001暂停或切换上一集 / 下一集");
    EXPECT_EQ(TovanaLiveActivityControlIntent::description().descriptionText.key,
              "在锁屏 / 灵动岛上播放\u3001暂停或切换上一集 / 下一集");
}

TEST_F(ControlIntentTest, PerformCallsTheHandlerOnTheMainActorBeforeReturning) {
    const Expected<IntentResult> result = TovanaLiveActivityControlIntent(WidgetCommand::previous).perform();
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(*result, IntentResult::result());
    // Nothing waits before this comparison: if perform() returned before the handler had run, the
    // list would still be empty here.
    ASSERT_EQ(calls, (std::vector<Call>{{WidgetCommand::previous, mainThread.threadId()}}));

    TovanaWidgetControlIntent().perform();
    EXPECT_EQ(calls.back(), (Call{WidgetCommand::toggle, mainThread.threadId()}));
}

TEST_F(ControlIntentTest, UnknownCommandPerformsAndCallsNothing) {
    TovanaWidgetControlIntent skip;
    skip.setCommand("skip");
    EXPECT_TRUE(skip.perform().hasValue());
    // Commands are matched case-sensitively, so "Next" is as unknown as "skip". Both still report
    // success; only the missing calls show that nothing was done.
    TovanaLiveActivityControlIntent capitalised;
    capitalised.setCommand("Next");
    EXPECT_TRUE(capitalised.perform().hasValue());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControlIntentTest, RegistryRebuildsBothIntentsWithTheirCommand) {
    registerControlIntents();
    for (const char* typeName : {"TovanaWidgetControlIntent", "TovanaLiveActivityControlIntent"}) {
        SCOPED_TRACE(typeName);
        // The parameters come from the widget intent for both type names. That works because both
        // types store the same single key, here {"command": "next"}.
        const Expected<std::unique_ptr<AppIntent>> intent =
            IntentRegistry::make(typeName, TovanaWidgetControlIntent(WidgetCommand::next).parameterValues());
        ASSERT_TRUE(intent.hasValue()) << intent.error().message;
        EXPECT_EQ((*intent)->intentTypeName(), typeName);
        EXPECT_TRUE((*intent)->perform().hasValue());
        EXPECT_EQ(IntentRegistry::typeInfo(typeName)->isDiscoverable, false);
    }
    EXPECT_EQ(calls, (std::vector<Call>{{WidgetCommand::next, mainThread.threadId()},
                                        {WidgetCommand::next, mainThread.threadId()}}));
}

TEST(ControlIntents, PerformWithoutAHandlerReturnsTheEmptyResult) {
    // The handler is set through a static function and belongs to no single test, so it is cleared
    // here rather than assumed to be absent.
    WidgetCommandCenter::setHandler(std::nullopt);
    EXPECT_EQ(*TovanaWidgetControlIntent(WidgetCommand::next).perform(), IntentResult::result());
}

}  // namespace
