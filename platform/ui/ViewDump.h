#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Where the readers of a tree are evaluated when it is dumped.
struct ViewDumpOptions {
    // The size offered to every geometry reader. The default is the small widget of
    // the reference phone; a test that cares about a reader's output passes its own.
    Size size{170, 170};
    // The environment at the root. Environment modifiers on the way down change it
    // for their subtree, as they would in layout, before a reader sees it.
    EnvironmentValues environment{};
};

// The canonical JSON form of a view description, for tests, the command-line tool and
// debugging. Every node that is not a modifier becomes one object with its "kind"
// and its own values; the modifiers that wrap it are listed on it under "modifiers",
// innermost first, in the order they were applied. Children, button labels, reader
// output and the views that modifiers carry (background, overlay, container
// background) are nested objects of the same form.
//
// Colours are written as 8-bit components with their opacity, dates as ISO 8601
// instants, unbounded lengths as the string "infinity", and other numbers rounded to
// six decimal places so that 0.1 + 0.2 reads 0.3. Keys are sorted, so the text form
// of a dump is stable and can be compared as it is.
nlohmann::json dumpView(const View& view, const ViewDumpOptions& options = {});

// The pieces of the dump, for tools that write values of their own in the same form.
nlohmann::json dumpNumber(double value);
nlohmann::json dumpColor(const Color& color);
nlohmann::json dumpOptionalColor(const std::optional<Color>& color);
nlohmann::json dumpShape(const Shape& shape);
nlohmann::json dumpEnvironment(const EnvironmentValues& environment);

std::string_view alignmentName(Alignment alignment);     // "center", "topLeading", ...
std::string_view widgetFamilyName(WidgetFamily family);  // "systemSmall", ...
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name);
