#pragma once

// The extension using the view layer below it: the layer check lets this through.
#include "platform/ui/View.h"
