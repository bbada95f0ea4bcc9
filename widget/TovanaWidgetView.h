#pragma once

#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "widget/TovanaEntry.h"

// The root view of the home-screen widget: one layout chosen by the widget family,
// the container background in the palette's bg, and the deep link to the player.
//
// The family is not set by whoever makes the view: it is the environment's widget
// family, read when the view is drawn.
struct TovanaWidgetView {
    TovanaEntry entry;

    View body() const;

    // The layout for one family, in its outer padding: medium and large have their
    // own, and every other family gets the small layout.
    View familyContent(WidgetFamily family) const;
};
