/*
 * Keeps the table of known devices, built once on first use, and answers which surfaces a device
 * draws, how large its widgets are and in what outline. References and pointers handed out point
 * into that static table, so they stay valid until the program exits. The questions about a
 * surface are answered from the profile's own fields, so a new device needs only a new table
 * entry.
 */
#include "platform/host/DeviceProfile.h"

#include <array>
#include <utility>

namespace {

// The island's pieces are as high as the camera cut-out they surround; the minimal
// piece is round at its narrowest.
constexpr double islandPieceHeight = 36.67;

// Fills a profile for a 3× phone with an island. The medium widget shares the small one's height
// and the large one its width, and one presentation width serves both the lock screen and the
// expanded island, so changing it moves both.
DeviceProfile islandPhone(std::string name, Size screen, double widgetSide, double wideWidget,
                          double largeHeight, double presentationWidth, double compactWidth) {
    DeviceProfile profile;
    profile.name = std::move(name);
    profile.screen = screen;
    profile.scale = 3;
    profile.systemSmall = {widgetSide, widgetSide};
    profile.systemMedium = {wideWidget, widgetSide};
    profile.systemLarge = {wideWidget, largeHeight};
    profile.lockScreenWidth = presentationWidth;
    profile.hasDynamicIsland = true;
    profile.islandExpandedWidth = presentationWidth;
    // 36.67 points at 3× come to about 110 pixels.
    profile.islandCompact = {compactWidth, islandPieceHeight};
    profile.islandMinimalMinWidth = islandPieceHeight;
    profile.islandMinimalMaxWidth = 45;
    profile.islandMinimalHeight = islandPieceHeight;
    return profile;
}

// The island fields keep their defaults, no island and zero sizes, so supports() turns the island
// surfaces down before those zeros could matter.
DeviceProfile homeButtonPhone() {
    DeviceProfile profile;
    profile.name = "375x667@2";
    profile.screen = {375, 667};
    profile.scale = 2;
    profile.systemSmall = {148, 148};
    profile.systemMedium = {321, 148};
    profile.systemLarge = {321, 324};
    // The banner keeps the same 8-point margins from the screen edges as on the
    // island phones.
    profile.lockScreenWidth = 359;
    return profile;
}

const std::array<DeviceProfile, 3>& profiles() {
    // The first entry is the one defaultProfile() returns, so reordering the table changes the
    // default.
    static const std::array<DeviceProfile, 3> table{
        islandPhone("393x852@3", {393, 852}, 158, 338, 354, 371, 52.33),
        islandPhone("430x932@3", {430, 932}, 170, 364, 382, 408, 62.33),
        homeButtonPhone(),
    };
    return table;
}

}  // namespace

const DeviceProfile& DeviceProfile::defaultProfile() {
    return profiles().front();
}

std::span<const DeviceProfile> DeviceProfile::all() {
    return profiles();
}

// The name must match in full, scale suffix included: "393x852@3" is found, "393x852" gives null.
const DeviceProfile* DeviceProfile::named(std::string_view name) {
    for (const DeviceProfile& profile : profiles())
        if (profile.name == name) return &profile;
    return nullptr;
}

std::optional<Size> DeviceProfile::widgetSize(WidgetFamily family) const {
    switch (family) {
        case WidgetFamily::systemSmall:
            return systemSmall;
        case WidgetFamily::systemMedium:
            return systemMedium;
        case WidgetFamily::systemLarge:
            return systemLarge;
        default:
            return std::nullopt;  // phones offer neither the extra-large nor the accessory families
    }
}

bool DeviceProfile::supports(SurfaceKind kind) const {
    switch (kind) {
        case SurfaceKind::systemSmall:
        case SurfaceKind::systemMedium:
        case SurfaceKind::systemLarge:
        case SurfaceKind::lockScreen:
            return true;
        default:
            // Stands for the four island kinds. A kind added to the enum would land here too, and
            // be drawn only on devices with an island.
            return hasDynamicIsland;
    }
}

// Goes by the kind alone and does not ask supports(), so an island kind gets an outline even on a
// phone that has no island.
Shape DeviceProfile::shape(SurfaceKind kind) const {
    switch (kind) {
        case SurfaceKind::systemSmall:
        case SurfaceKind::systemMedium:
        case SurfaceKind::systemLarge:
            return RoundedRectangle(widgetCornerRadius, RoundedCornerStyle::continuous);
        case SurfaceKind::lockScreen:
            return RoundedRectangle(lockScreenCornerRadius, RoundedCornerStyle::continuous);
        case SurfaceKind::dynamicIslandExpanded:
            return RoundedRectangle(islandExpandedCornerRadius, RoundedCornerStyle::continuous);
        default:
            // The two compact pieces and the minimal one. At its narrowest the minimal piece is as
            // wide as it is high, 36.67, which makes the capsule a circle.
            return Capsule(RoundedCornerStyle::continuous);
    }
}
