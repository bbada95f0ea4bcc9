#include "platform/foundation/LocalizedString.h"

#include "platform/foundation/ApplicationIdentity.h"

#include <libintl.h>
#include <locale.h>
#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The application's name: its catalogs are <name>.mo.
const char* textDomain() {
    static const std::string domain = applicationIdentity().name;
    return domain.c_str();
}

// Catalogs are built into <build>/share/locale beside <build>/bin, the folder of every
// program; an installed program finds them the same way, relative to itself.
std::string catalogFolder() {
    if (const char* folder = std::getenv(applicationVariable("LOCALEDIR").c_str()); folder && *folder)
        return folder;
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "share/locale";
    std::string executable(path, static_cast<std::size_t>(length));
    const auto slash = executable.rfind('/');
    return executable.substr(0, slash == std::string::npos ? 0 : slash) + "/../share/locale";
}

bool isPlainLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// gettext ignores LANGUAGE while the messages locale is "C", and a program that
// never calls setlocale runs in "C" whatever the environment says. Look-ups then run
// under a messages locale of their own, on this thread only, so the process's
// locale is left as the program set it: the environment's locale when it names an
// installed one, else C.UTF-8, under which LANGUAGE is honoured and text stays UTF-8.
locale_t messagesLocale() {
    static const locale_t locale = [] {
        const char* chosen = nullptr;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                chosen = value;
                break;
            }
        }
        locale_t made =
            (chosen && !isPlainLocale(chosen)) ? ::newlocale(LC_MESSAGES_MASK, "", nullptr) : nullptr;
        if (!made) made = ::newlocale(LC_MESSAGES_MASK, "C.UTF-8", nullptr);
        return made;
    }();
    return locale;
}

void bindCatalogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::bindtextdomain(textDomain(), catalogFolder().c_str());
        ::bind_textdomain_codeset(textDomain(), "UTF-8");
    });
}

}  // namespace

std::string NSLocalizedString(std::string_view key, std::string_view /*comment*/) {
    if (key.empty()) return {};
    bindCatalogs();
    const std::string msgid(key);
    // A key with a NUL in it cannot be a catalog key; it is its own text.
    if (msgid.find('\0') != std::string::npos) return msgid;

    const bool ownLocale = isPlainLocale(std::setlocale(LC_MESSAGES, nullptr)) && messagesLocale() != nullptr;
    const locale_t previous = ownLocale ? ::uselocale(messagesLocale()) : nullptr;
    std::string text = ::dgettext(textDomain(), msgid.c_str());
    if (ownLocale) ::uselocale(previous);
    return text;
}

std::string localizedFormat(std::string_view key, const std::vector<std::string>& arguments) {
    const std::string format = NSLocalizedString(key);
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                // A placeholder without an argument reads as nothing rather than failing.
                if (next < arguments.size()) text += arguments[next];
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                text.push_back('%');
                ++i;
                continue;
            }
        }
        text.push_back(format[i]);
    }
    return text;
}
