/*
 * Turns the text of a tap request into a surface kind and a point, checking each needed member
 * before using its value.
 */
#include "platform/host/TapRequest.h"

#include "platform/host/SurfaceName.h"

#include <nlohmann/json.hpp>

#include <cmath>

Expected<TapRequest> TapRequest::parse(std::string_view body) {
    // With exceptions off, malformed text gives a discarded value, which is no object and so fails
    // the next test just as an array does.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return Error{"the body is no JSON object"};
    const auto surface = json.find("surface");
    const auto x = json.find("x");
    const auto y = json.find("y");
    const std::optional<SurfaceKind> kind =
        surface != json.end() && surface->is_string() ? [&]() -> std::optional<SurfaceKind> {
        auto named = surfaceNamed(surface->get<std::string>());
        return named ? std::optional(*named) : std::nullopt;
    }()
        : std::nullopt;
    // A number too large for a double ("1e999") parses as infinity, which no surface holds.
    const auto finite = [&](nlohmann::json::const_iterator number) {
        return number != json.end() && number->is_number() && std::isfinite(number->get<double>());
    };
    // Must stay ahead of the reads below, which would otherwise dereference an empty kind or an
    // end iterator.
    if (!kind || !finite(x) || !finite(y))
        return Error{"a tap needs a \"surface\" and the numbers \"x\" and \"y\""};
    return TapRequest{*kind, {x->get<double>(), y->get<double>()}};
}
