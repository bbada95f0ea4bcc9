// The body of a tap sent to the preview: what is accepted names a surface and a finite
// point, and the same tap written out again reads back the same.

#include "FuzzCheck.h"

#include "platform/host/SurfaceName.h"
#include "platform/host/TapRequest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Expected<TapRequest> tap =
        TapRequest::parse(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!tap) {
        FUZZ_CHECK(!tap.error().message.empty());
        return 0;
    }
    const auto& kinds = allSurfaceKinds();
    FUZZ_CHECK(std::find(kinds.begin(), kinds.end(), tap->surface) != kinds.end());
    FUZZ_CHECK(std::isfinite(tap->point.x) && std::isfinite(tap->point.y));

    const nlohmann::json written{
        {"surface", surfaceShortName(tap->surface)}, {"x", tap->point.x}, {"y", tap->point.y}};
    const Expected<TapRequest> again = TapRequest::parse(written.dump());
    FUZZ_CHECK(again.hasValue() && again->surface == tap->surface && again->point == tap->point);
    return 0;
}
