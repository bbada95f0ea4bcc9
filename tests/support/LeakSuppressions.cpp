// Leaks in system libraries that the leak checker of sanitized builds should not
// report. Compiled into every test program that links the support library.
//
// Fontconfig 2.14 loses a few hundred bytes while it parses its configuration, once
// per process, the first time pango asks it for fonts. The library is built without
// frame pointers, so the checker's fast unwinder sees no deeper than fontconfig
// itself; our code never calls fontconfig directly, so the whole library is named.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
