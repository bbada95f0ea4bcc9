/*
 * Joins the activity's two faces in one configuration: the first closure draws and tints the
 * lock-screen view, the second delegates to playbackDynamicIsland, and both take their data only
 * from the context passed in.
 */
#include "live_activity/PlaybackLiveActivity.h"

#include "live_activity/LockScreenView.h"
#include "live_activity/Palette.h"
#include "live_activity/PlaybackDynamicIsland.h"
#include "shared/WidgetShared.h"

ActivityConfiguration<PlaybackActivityAttributes> PlaybackLiveActivity::body() const {
    using Context = ActivityViewContext<PlaybackActivityAttributes>;
    return ActivityConfiguration<PlaybackActivityAttributes>(
        [](const Context& context) {
            // Picked anew for each context, so an update that flips dark changes background and
            // text together.
            const Palette palette(context.state.dark);
            return LockScreenView{context.state}
                .body()
                .activityBackgroundTint(palette.bg)
                .activitySystemActionForegroundColor(palette.text)
                .widgetURL(WidgetShared::playerURL(context.attributes.episodeId));
        },
        [](const Context& context) { return playbackDynamicIsland(context); });
}
