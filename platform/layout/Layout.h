#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Geometry.h"
#include "platform/layout/LayoutTree.h"
#include "platform/layout/ProposedViewSize.h"
#include "platform/layout/TextMeasurer.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

// Lays a view out on a surface: the view is offered the whole surface and centred on
// it. Timer-driven views are evaluated at the instant, which the environment's date
// also carries for the readers of the tree.
LayoutTree layout(const View& view, Size surface, const EnvironmentValues& environment,
                  const TextMeasurer& measurer, Date instant);

// Lays a view out in one box of a surface: the view is offered the box's size and
// placed in it by the alignment. Frames are in the surface's coordinates.
LayoutTree layout(const View& view, const Rect& box, Alignment alignment, Size surface,
                  const EnvironmentValues& environment, const TextMeasurer& measurer, Date instant);

// The size a view takes for a proposal, without placing it: a host sizes a surface
// whose height follows its content this way.
Size sizeThatFits(const View& view, const ProposedViewSize& proposal, const EnvironmentValues& environment,
                  const TextMeasurer& measurer, Date instant);
