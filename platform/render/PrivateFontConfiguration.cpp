#include "platform/render/PrivateFontConfiguration.h"

#include "platform/foundation/ApplicationIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The families PangoFontContext::families names, and the emoji font pango asks for by
// script. Every face of each is linked, so any weight matches as it would system-wide.
constexpr const char* namedFamilies[] = {"Inter",      "Noto Sans CJK SC",  "Noto Color Emoji",
                                         "Noto Serif", "Noto Serif CJK SC", "Noto Sans Mono CJK SC"};
// Generic names those lists end in, resolved once to the family the system gives them.
constexpr const char* genericFamilies[] = {"serif", "monospace"};

// Of the system's matching and rendering rules, the ones that bear on the faces linked
// here: rendering defaults, the scaling of bitmap (emoji) faces, the emoji and CJK
// preferences, synthetic bold and oblique, and the user's own files. The rest of the
// folder (aliases of metric-compatible families, Latin and other scripts' preference
// lists, rules for faces not linked) changes nothing in what these faces draw and was
// about a third of a cold start's instructions to read and apply.
constexpr const char* systemRulesFolder = "/etc/fonts/conf.d/";
constexpr const char* systemRules[] = {"10-hinting-slight.conf", "10-scale-bitmap-fonts.conf",
                                       "10-yes-antialias.conf",  "11-lcdfilter-default.conf",
                                       "45-generic.conf",        "48-spacing.conf",
                                       "50-user.conf",           "51-local.conf",
                                       "60-generic.conf",        "70-fonts-noto-cjk.conf",
                                       "70-no-bitmaps.conf",     "90-synthetic.conf"};

// Bumped when what the folder holds changes shape, so an older folder is made again.
constexpr const char* layoutVersion = "11";

struct Font {
    std::string path;
    long long size = 0;
    long long modified = 0;
};

std::string quotedXML(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<Font> statted(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Font{path, static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtime)};
}

std::vector<std::string> filesOf(FcConfig* config, const std::string& family) {
    std::vector<std::string> files;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files.emplace_back(reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

std::string familyMatching(FcConfig* config, const std::string& generic) {
    std::string family;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

std::vector<std::string> stringsOf(FcStrList* list) {
    std::vector<std::string> strings;
    if (!list) return strings;
    while (FcChar8* string = FcStrListNext(list)) strings.emplace_back(reinterpret_cast<const char*>(string));
    FcStrListDone(list);
    return strings;
}

// The folders of a list that are not inside another of them: fontconfig reads each
// with its subfolders, also those made after the configuration was.
std::vector<std::string> topFolders(std::vector<std::string> folders) {
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> tops;
    for (const std::string& folder : folders)
        if (tops.empty() || !(folder.starts_with(tops.back()) &&
                              (folder.size() == tops.back().size() || folder[tops.back().size()] == '/')))
            tops.push_back(folder);
    return tops;
}

// The families a character none of the linked faces has is looked for in first, before
// fontconfig takes whatever installed face covers it: the sans-serif design of each
// script, its UI variant first (made for the line heights of interfaces, where the
// plain design of Arabic or Devanagari stands twice as tall as Latin), then what the
// system calls sans-serif.
std::vector<std::string> fallbackFamilies(FcConfig* config) {
    std::set<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
            const std::string name(reinterpret_cast<const char*>(family));
            if (name.starts_with("Noto Sans") && name.find("Mono") == std::string::npos) names.insert(name);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::vector<std::string> families;
    if (names.erase("Noto Sans")) families.emplace_back("Noto Sans");
    for (const std::string& name : names)
        if (name.ends_with(" UI")) families.push_back(name);
    for (const std::string& name : names)
        if (!name.ends_with(" UI")) families.push_back(name);
    if (const std::string system = familyMatching(config, "sans-serif"); !system.empty())
        families.push_back(system);
    return families;
}

// When a folder of fonts last changed (a font was added or removed), or -1 when there
// is no such folder.
long long folderTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    return static_cast<long long>(info.st_mtime);
}

// The list of linked files with their sizes and times, one a line, then the folders
// fonts are installed in with their times: a font installed or removed later changes
// what the fallback prefers.
std::string manifestOf(const std::vector<Font>& fonts, const std::vector<std::string>& folders) {
    std::ostringstream out;
    out << "version " << layoutVersion << '\n';
    for (const Font& font : fonts) out << font.size << ' ' << font.modified << ' ' << font.path << '\n';
    for (const std::string& folder : folders) out << "folder " << folderTime(folder) << ' ' << folder << '\n';
    return out.str();
}

// Whether the folder was made for the files as they are now.
bool current(const fs::path& folder) {
    std::ifstream in(folder / "files.txt");
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != std::string("version ") + layoutVersion) return false;
    std::size_t fonts = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.starts_with("folder ")) {
            std::string word, path;
            long long modified = 0;
            fields >> word >> modified;
            std::getline(fields >> std::ws, path);
            if (folderTime(path) != modified) return false;
            continue;
        }
        Font font;
        fields >> font.size >> font.modified;
        std::getline(fields >> std::ws, font.path);
        const std::optional<Font> now = statted(font.path);
        if (!now || now->size != font.size || now->modified != font.modified) return false;
        ++fonts;
    }
    return fonts > 0;
}

// The set of links the root's "current" file names, if it names one.
std::optional<fs::path> liveSet(const fs::path& root) {
    std::ifstream in(root / "current");
    std::string name;
    if (!std::getline(in, name) || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return root / name;
}

// Makes a new set of links in a folder of its own under the root, then points the
// root's "current" file at it by renaming a finished file over it: a process never sees
// half a set, and no set a process may still be reading from is ever removed (an
// outdated one stays behind; it is a few hundred kilobytes of links and cache). The
// set, or none when nothing could be made.
std::optional<fs::path> make(const fs::path& root) {
    FcConfig* system = FcInitLoadConfigAndFonts();
    if (!system) return std::nullopt;
    std::set<std::string> paths;
    std::map<std::string, std::string> aliases;
    for (const char* family : namedFamilies)
        for (std::string& file : filesOf(system, family)) paths.insert(std::move(file));
    for (const char* generic : genericFamilies) {
        const std::string family = familyMatching(system, generic);
        if (family.empty()) continue;
        aliases[generic] = family;
        for (std::string& file : filesOf(system, family)) paths.insert(std::move(file));
    }
    const std::vector<std::string> allFolders = stringsOf(FcConfigGetFontDirs(system));
    const std::vector<std::string> fontFolders = topFolders(allFolders);
    const std::vector<std::string> cacheFolders = stringsOf(FcConfigGetCacheDirs(system));
    const std::vector<std::string> fallbacks = fallbackFamilies(system);
    FcConfigDestroy(system);

    std::vector<Font> fonts;
    for (const std::string& path : paths)
        if (std::optional<Font> font = statted(path)) fonts.push_back(*font);
    if (fonts.empty()) return std::nullopt;

    std::error_code error;
    fs::create_directories(root, error);
    std::string pattern = (root / "set-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    const fs::path made(pattern);
    fs::create_directories(made / "faces", error);
    for (std::size_t i = 0; i < fonts.size() && !error; ++i)
        fs::create_symlink(
            fonts[i].path,
            made / "faces" / (std::to_string(i) + "-" + fs::path(fonts[i].path).filename().string()), error);
    std::ofstream(made / "files.txt") << manifestOf(fonts, allFolders);
    // Both configurations take the system's rendering rules and the generic families' aliases.
    const auto writeRulesAndAliases = [&aliases](std::ostream& conf) {
        for (const char* rules : systemRules)
            conf << "  <include ignore_missing=\"yes\">" << quotedXML(std::string(systemRulesFolder) + rules)
                 << "</include>\n";
        for (const auto& [generic, family] : aliases)
            conf << "  <alias><family>" << quotedXML(generic) << "</family><prefer><family>"
                 << quotedXML(family) << "</family></prefer></alias>\n";
    };
    {
        std::ofstream conf(made / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
             << "<fontconfig>\n"
             << "  <dir>" << quotedXML((made / "faces").string()) << "</dir>\n"
             << "  <cachedir>" << quotedXML((made / "cache").string()) << "</cachedir>\n";
        // A collection holds faces for other languages too (Japanese, Korean, traditional
        // Chinese): only faces of the families named are kept, so that matching sorts a
        // few dozen faces rather than every face of every file.
        conf << "  <selectfont>\n    <acceptfont>\n";
        for (const char* family : namedFamilies)
            conf << "      <pattern><patelt name=\"family\"><string>" << quotedXML(family)
                 << "</string></patelt></pattern>\n";
        for (const auto& [generic, family] : aliases)
            conf << "      <pattern><patelt name=\"family\"><string>" << quotedXML(family)
                 << "</string></patelt></pattern>\n";
        conf << "    </acceptfont>\n    <rejectfont><pattern></pattern></rejectfont>\n  </selectfont>\n";
        writeRulesAndAliases(conf);
        conf << "</fontconfig>\n";
        if (!conf) error = std::make_error_code(std::errc::io_error);
    }
    {
        // The same rules over every installed font, for the texts the linked faces do not
        // cover. Its folders are the system's own, so a font installed later is found,
        // and the system's caches are read where they are current.
        std::ofstream conf(made / "fallback.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
             << "<fontconfig>\n";
        for (const std::string& folder : fontFolders) conf << "  <dir>" << quotedXML(folder) << "</dir>\n";
        conf << "  <cachedir>" << quotedXML((made / "cache").string()) << "</cachedir>\n";
        for (const std::string& folder : cacheFolders)
            conf << "  <cachedir>" << quotedXML(folder) << "</cachedir>\n";
        writeRulesAndAliases(conf);
        conf << "  <match target=\"pattern\">\n    <edit name=\"family\" mode=\"append_last\">\n";
        for (const std::string& family : fallbacks)
            conf << "      <string>" << quotedXML(family) << "</string>\n";
        conf << "    </edit>\n  </match>\n</fontconfig>\n";
        if (!conf) error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
        fs::remove_all(made, error);
        return std::nullopt;
    }
    const fs::path pointer = root / ("current.new-" + std::to_string(::getpid()));
    std::ofstream(pointer) << made.filename().string() << '\n';
    if (::rename(pointer.c_str(), (root / "current").c_str()) != 0) {
        fs::remove(pointer, error);
        return std::nullopt;
    }
    return made;
}

std::mutex loadedSetMutex;
std::string loadedSet;  // the folder of the set load() last made current

}  // namespace

std::string PrivateFontConfiguration::folder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return (fs::path(cache) / applicationIdentity().name / "fonts").string();
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return (fs::path(home) / ".cache" / applicationIdentity().name / "fonts").string();
    return {};
}

FcConfig* PrivateFontConfiguration::load() {
    if (const char* chosen = std::getenv("FONTCONFIG_FILE"); chosen && *chosen) return nullptr;
    const std::string place = folder();
    if (place.empty()) return nullptr;
    const fs::path root(place);
    std::optional<fs::path> set = liveSet(root);
    if (!set || !current(*set)) set = make(root);
    if (!set) return nullptr;

    FcConfig* config = FcConfigCreate();
    const std::string conf = (*set / "fonts.conf").string();
    if (!config || !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        if (config) FcConfigDestroy(config);
        return nullptr;
    }
    const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
    if (!fonts || fonts->nfont == 0 || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    {
        std::lock_guard lock(loadedSetMutex);
        loadedSet = set->string();
    }
    // The current configuration holds it from here on.
    FcConfigDestroy(config);
    return config;
}

FcConfig* PrivateFontConfiguration::loadFallback() {
    // The set the private configuration was loaded from: sets are never removed, and
    // the folder's current set may since have been made by another version.
    std::string set;
    {
        std::lock_guard lock(loadedSetMutex);
        set = loadedSet;
    }
    if (set.empty()) return nullptr;
    const std::string conf = (fs::path(set) / "fallback.conf").string();
    if (!statted(conf)) return nullptr;
    FcConfig* config = FcConfigCreate();
    if (!config || !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        if (config) FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}
