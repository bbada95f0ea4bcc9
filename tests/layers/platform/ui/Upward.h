#pragma once

// A view header that reaches up into the extension: the layer check must name this line.
#include "widget/TovanaWidget.h"
