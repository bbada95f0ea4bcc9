// The state file as the widget reads it: whatever decodes, encodes to a file the writer
// accepts, and that file decodes to an equal state. A decoded state then lays out in
// every widget family with finite frames.

#include "FuzzCheck.h"

#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/layout/FixedAdvanceTextMeasurer.h"
#include "platform/layout/Layout.h"
#include "shared/WidgetState.h"
#include "widget/TovanaWidgetView.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto json = JSONSerialization::parse(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!json) return 0;
    const Expected<WidgetState> state = WidgetState::decode(*json);
    FUZZ_CHECK(state.hasValue() == json->is_object());
    if (!state) return 0;

    const Expected<std::string> written = JSONSerialization::encode(state->encode());
    FUZZ_CHECK(written.hasValue());
    const auto reread = JSONSerialization::parse(*written);
    FUZZ_CHECK(reread.hasValue());
    const Expected<WidgetState> again = WidgetState::decode(*reread);
    FUZZ_CHECK(again.hasValue() && *again == *state);

    TovanaEntry entry;
    entry.date = Date::fromTimeIntervalSinceReferenceDate(0);
    entry.state = *state;
    const FixedAdvanceTextMeasurer measurer;
    const DeviceProfile& profile = DeviceProfile::defaultProfile();
    for (const WidgetFamily family :
         {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        EnvironmentValues environment;
        environment.widgetFamily = family;
        const LayoutTree tree = layout(TovanaWidgetView{entry}.body(), *profile.widgetSize(family),
                                       environment, measurer, entry.date);
        FUZZ_CHECK(framesAreFinite(tree.root));
    }
    return 0;
}
