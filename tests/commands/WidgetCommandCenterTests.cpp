#include "shared/WidgetCommandCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The slot is process-wide: every test starts and ends with it empty.
class WidgetCommandCenterTest : public testing::Test {
protected:
    void SetUp() override { WidgetCommandCenter::setHandler(std::nullopt); }
    void TearDown() override { WidgetCommandCenter::setHandler(std::nullopt); }

    void installRecorder() {
        WidgetCommandCenter::setHandler([this](WidgetCommand command) { received.push_back(command); });
    }

    std::vector<WidgetCommand> received;
};

TEST_F(WidgetCommandCenterTest, DispatchCallsTheHandlerOnceForAnExactText) {
    installRecorder();
    WidgetCommandCenter::dispatch("next");
    EXPECT_EQ(received, std::vector<WidgetCommand>{WidgetCommand::next});
}

TEST_F(WidgetCommandCenterTest, OtherTextsNeverReachTheHandler) {
    installRecorder();
    for (const char* text : {"Next", "", "toggle ", "skip"}) WidgetCommandCenter::dispatch(text);
    EXPECT_TRUE(received.empty());
}

TEST_F(WidgetCommandCenterTest, WithoutAHandlerDispatchDoesNothing) {
    EXPECT_FALSE(WidgetCommandCenter::handler().has_value());
    WidgetCommandCenter::dispatch("toggle");
    // An empty function is no handler either: it would throw if called.
    WidgetCommandCenter::setHandler(WidgetCommandCenter::Handler());
    EXPECT_FALSE(WidgetCommandCenter::handler().has_value());
    WidgetCommandCenter::dispatch("toggle");
}

TEST_F(WidgetCommandCenterTest, HandlerReplacingItselfFinishesItsCall) {
    std::vector<std::string> calls;
    // The first handler owns state that dies with it; ASan reports a use after free
    // if the dispatch did not keep the running handler alive.
    auto firstState = std::make_shared<std::string>("first");
    WidgetCommandCenter::setHandler([firstState, &calls](WidgetCommand command) {
        WidgetCommandCenter::setHandler(
            [&calls](WidgetCommand next) { calls.push_back("second:" + std::string(rawValue(next))); });
        calls.push_back(*firstState + ":" + std::string(rawValue(command)));
    });
    std::weak_ptr<std::string> firstAlive = firstState;
    firstState.reset();

    WidgetCommandCenter::dispatch("toggle");
    EXPECT_TRUE(firstAlive.expired());  // released once its call returned
    WidgetCommandCenter::dispatch("previous");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:toggle", "second:previous"}));
}

TEST_F(WidgetCommandCenterTest, ReadAndModifyShareTheInstalledState) {
    int count = 0;
    WidgetCommandCenter::setHandler([&count, calls = 0](WidgetCommand) mutable { count = ++calls; });
    WidgetCommandCenter::dispatch("next");
    // The callable read from the slot is the installed one, not a copy of its state.
    (*WidgetCommandCenter::handler())(WidgetCommand::next);
    WidgetCommandCenter::dispatch("next");
    EXPECT_EQ(count, 3);

    std::vector<WidgetCommand> wrapped;
    WidgetCommandCenter::modifyHandler([&wrapped](std::optional<WidgetCommandCenter::Handler>& handler) {
        ASSERT_TRUE(handler.has_value());
        handler = [inner = *handler, &wrapped](WidgetCommand command) {
            wrapped.push_back(command);
            inner(command);
        };
    });
    WidgetCommandCenter::dispatch("previous");
    EXPECT_EQ(wrapped, std::vector<WidgetCommand>{WidgetCommand::previous});
    EXPECT_EQ(count, 4);

    WidgetCommandCenter::modifyHandler(
        [](std::optional<WidgetCommandCenter::Handler>& handler) { handler.reset(); });
    EXPECT_FALSE(WidgetCommandCenter::handler().has_value());
}

}  // namespace
