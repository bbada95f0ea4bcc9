#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

// A fontconfig configuration that knows only the faces text is drawn with: every face
// of the families PangoFontContext names (Inter, Noto Sans CJK SC and Noto Color Emoji,
// and the serif and monospaced designs' families), and nothing else.
//
// The system configuration makes every process read all of /etc/fonts and then sort
// every installed font for each pattern pango asks about, which is most of a cold
// start. The private one is made once, by asking the system configuration where those
// families' files are: a folder of links to them, a configuration naming that folder
// alone (with the system's rules, not its folders), and fontconfig's cache of it,
// under the user's cache folder. Later processes
// load it in well under a millisecond. It is made again when a linked file has changed
// (a font package was updated) or is gone.
//
// Beside it the set holds a second configuration with the same rules over every
// installed font (the system's folders and the user's, as the system configuration
// names them), for text with characters none of those faces has: Arabic, Devanagari,
// Thai, a font the user installed. Only such text pays for loading and sorting it.
//
// Not used when FONTCONFIG_FILE is set, which names a configuration the user chose.
class PrivateFontConfiguration {
public:
    // The configuration, made current for the process, which holds it: whoever keeps it
    // takes a reference. None when it cannot be made (no writable cache folder, no
    // faces found), and the system configuration serves.
    static FcConfig* load();

    // The configuration over every installed font, not made current: the caller owns
    // it, from the set load() last loaded. None when the private one is not in use or
    // this cannot be loaded.
    static FcConfig* loadFallback();

    // The folder it lives in: $XDG_CACHE_HOME/<name>/fonts, or ~/.cache/<name>/fonts, for the
    // application's name (platform/foundation/ApplicationIdentity.h).
    // Its file "current" names the set of links in use, a folder beside it.
    static std::string folder();
};
