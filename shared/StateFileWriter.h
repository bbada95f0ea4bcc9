#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/URL.h"
#include "shared/WidgetState.h"

#include <span>
#include <string_view>

// The host app's side of the shared container: writes the state file and the
// artwork so that a reader sees either the old file or the new one, never a part.
//
// Each write goes to a temporary file in the same folder, is flushed to disk, and is
// then renamed over the target; a rename within one file system is atomic. Where the
// file system allows, the temporary has no name until it is whole, so a writer killed
// while it writes leaves nothing behind; each write also removes the temporaries of its
// target that a killed writer left (hidden ".NAME.xxxxxx" files no live writer holds).
//
// The container is private to the user: every file written is mode 0600, and a folder
// of the user's that others may enter or read is made 0700 on the next write.
class StateFileWriter {
public:
    StateFileWriter() = delete;

    // Writes the state as widget_state.json in the container. A state JSON cannot carry
    // (a NaN or infinite percent, text that is not UTF-8) fails and leaves the file alone.
    static Status writeState(const URL& container, const WidgetState& state);

    // Writes artwork bytes under a plain file name in the container (the name the
    // state's `art` field then holds). Names that would leave the folder ("", ".",
    // "..", anything with "/") are refused.
    static Status writeArtwork(const URL& container, std::string_view fileName, const Data& bytes);

    // Replaces the file behind a file URL with the bytes, atomically.
    static Status writeAtomically(const URL& file, std::span<const std::uint8_t> bytes);
};
