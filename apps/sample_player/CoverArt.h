#pragma once

#include "apps/sample_player/Episode.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"

// Cover art made from an episode's two colours: a diagonal gradient with soft rings,
// like the ripples of a sound, so each episode is told apart at a glance.
namespace CoverArt {

Bitmap bitmap(const Episode& episode, int size);
// The cover as JPEG, the way the player hands it to the widget.
Expected<Data> jpeg(const Episode& episode, int size = 360);

}  // namespace CoverArt
