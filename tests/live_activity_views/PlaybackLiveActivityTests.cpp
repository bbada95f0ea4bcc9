/*
 * Checks how the activity configuration joins its pieces: the lock-screen content, the Dynamic
 * Island and the type-erased form that takes JSON. Typed contexts go straight to the content
 * function, while JSON records are decoded first and give either both presentations or an error.
 */
#include "live_activity/PlaybackLiveActivity.h"

#include "tests/live_activity_views/ActivityFixtures.h"
#include "tests/support/ViewQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;

namespace {

TEST(PlaybackLiveActivity, LockScreenIsTintedByTheSchemeAndLinksToTheEpisode) {
    struct Case {
        bool dark;
        json background;
        json actions;
    };
    const PlaybackLiveActivity activity;
    for (const Case& c : {Case{true, rgb(22, 29, 32), rgb(242, 242, 237)},
                          Case{false, rgb(252, 250, 244), rgb(27, 36, 38)}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        const View content =
            activity.body().content(contextOf(activityState(true, false, 0, 1'800'000, c.dark), "ep42"));
        const NodeQuery view = query(content, drawnAt(anchorT));
        EXPECT_EQ(view.kind(), "VStack") << "the lock-screen view itself";
        // The padding is LockScreenView's own; the two tints and the link are applied around it,
        // which is why they come after it in the list.
        EXPECT_THAT(view.modifierKinds(), ElementsAre("padding", "activityBackgroundTint",
                                                      "activitySystemActionForegroundColor", "widgetURL"));
        EXPECT_EQ(view.modifier("activityBackgroundTint")["color"], c.background);
        EXPECT_EQ(view.modifier("activitySystemActionForegroundColor")["color"], c.actions);
        EXPECT_EQ(view.modifier("widgetURL")["url"], "tovana://player?id=ep42");
    }
}

TEST(PlaybackLiveActivity, PresentsDecodedRecordsAndRefusesAStateThatFailsStrictDecoding) {
    const AnyActivityConfiguration activity = PlaybackLiveActivity().body().erased();
    EXPECT_EQ(activity.attributesTypeName(), "PlaybackActivityAttributes");

    json state = activityState(false, false, 0, 1'800'000, true).encode();
    const Expected<ActivityPresentation> shown = activity.present({{"episodeId", "e1"}}, state);
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(query(shown->lockScreen).modifier("widgetURL")["url"], "tovana://player?id=e1");
    EXPECT_EQ(shown->dynamicIsland.url()->absoluteString(), "tovana://player?id=e1");

    // The record is the one accepted above with the type of a single field changed. A number isn't
    // taken in place of a Boolean, not even 1 for true, and the error message names the field.
    state["playing"] = 1;
    const Expected<ActivityPresentation> refused = activity.present({{"episodeId", "e1"}}, state);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, testing::HasSubstr("playing"));
}

}  // namespace
