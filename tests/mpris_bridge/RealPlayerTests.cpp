// The bridge with real players: a private session bus, a player (mpv with its MPRIS
// plugin, VLC, Audacious, or a scripted one with the faults players have) playing tones
// we generate (our own tags, a cover of our own beside them), the widget host and the
// bridge, each a process of its own. playerctl, which speaks MPRIS by itself, is the
// independent witness of what the player does.
//
// Everything waits with generous deadlines: the machine may be loaded, and a player
// takes its time to start.

#include "apps/mpris_bridge/MprisBus.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportClient.h"
#include "shared/WidgetState.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr auto patience = 60s;
// What must show within a few seconds is given longer in the sanitized (Debug) builds,
// whose every process runs several times slower.
constexpr int slowdown = MPRIS_TEST_SLOWDOWN;

// Each look asks a player or the host over the bus: ten looks a second are plenty.
constexpr auto lookEvery = std::chrono::milliseconds(100);

// A program on the PATH, as the set-up script installs it; empty when there is none.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program to its end within the time.
ProgramRun run(const std::string& program, std::vector<std::string> arguments,
               std::chrono::milliseconds limit = patience) {
    ChildProcess child(program, std::move(arguments));
    return child.finish(limit);
}

// The machine must have what the set-up script installs; saying which is missing beats
// a timeout.
std::string missingTool() {
    for (const char* tool : {"dbus-daemon", "mpv", "playerctl", "ffmpeg"})
        if (onPath(tool).empty()) return tool;
    if (::access(MPV_MPRIS_PLUGIN, R_OK) != 0) return MPV_MPRIS_PLUGIN;
    return {};
}

class RealPlayerTest : public ::testing::Test {
protected:
    // Two tones with tags of our own and a cover beside them, made once for every test.
    static void SetUpTestSuite() {
        if (!missingTool().empty()) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-mpris-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_media = pattern;
        // Readable by the account VLC runs as.
        ::chmod(s_media.c_str(), 0755);
        const auto ffmpeg = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-nostdin", "-loglevel", "error", "-y"});
            const ProgramRun made = run(onPath("ffmpeg"), std::move(arguments), 300s);
            EXPECT_EQ(made.status, 0) << made.err;
            return made.status;
        };
        const auto tone = [&](int hz, const std::string& title, const std::string& file) {
            return ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=150",
                           "-ac", "1", file.ends_with(".flac") ? "-ar" : "-b:a",
                           file.ends_with(".flac") ? "8000" : "32k", "-metadata", "title=" + title,
                           "-metadata", "album=Forest Talks", "-metadata", "artist=Lin",
                           s_media + "/" + file});
        };
        ASSERT_EQ(tone(440, "Moss before the rain", "one.mp3"), 0);
        ASSERT_EQ(tone(660, "A night on the ridge", "two.mp3"), 0);
        // The same as FLAC, whose length every player knows exactly from the start (some
        // estimate an mp3's from its bit rate, and correct it as they play).
        ASSERT_EQ(tone(440, "Moss before the rain", "one.flac"), 0);
        ASSERT_EQ(tone(660, "A night on the ridge", "two.flac"), 0);
        // mpv's MPRIS plugin offers a cover.png beside the file as its artwork.
        ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=c=0x2a7f62:s=120x120:d=1", "-frames:v", "1",
                          s_media + "/cover.png"}),
                  0);
    }
    static void TearDownTestSuite() {
        if (!s_media.empty()) std::filesystem::remove_all(s_media);
    }

    void SetUp() override {
        const std::string missing = missingTool();
        ASSERT_TRUE(missing.empty()) << missing << " is missing: scripts/setup.sh installs it";
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-mpris-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_runtime = m_folder + "/run";
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        m_container = m_folder + "/container";
        ASSERT_EQ(::mkdir(m_container.c_str(), 0700), 0);
        m_busSocket = m_folder + "/bus";
        // A bus of our own, with nothing to activate: no service folders at all.
        std::ofstream(m_folder + "/bus.conf")
            << "<busconfig><type>session</type><listen>unix:path=" << m_busSocket
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
               "eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_busSocket).c_str(), 1);
        startBus();
        m_host = std::make_unique<ChildProcess>(
            TOVANA_BINARY,
            std::vector<std::string>{"host", "--runtime-dir", m_runtime, "--container", m_container});
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(m_runtime + "/host.sock"); }, patience,
                               lookEvery));
    }

    void TearDown() override {
        if (HasFailure()) {
            const std::pair<const char*, ChildProcess*> children[] = {{"bridge", m_bridge.get()},
                                                                      {"host", m_host.get()},
                                                                      {"player", m_mpv.get()},
                                                                      {"bus", m_bus.get()}};
            for (const auto& [name, child] : children) {
                if (!child) continue;
                std::string text = child->errors();
                if (text.size() > 6000) text = "…" + text.substr(text.size() - 6000);
                std::printf("--- %s\n%s\n", name, text.c_str());
            }
        }
        m_mpv.reset();
        m_bridge.reset();
        m_host.reset();
        m_bus.reset();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::remove_all(m_folder);
    }

    void startBus() {
        std::filesystem::remove(m_busSocket);
        m_bus = std::make_unique<ChildProcess>(
            onPath("dbus-daemon"),
            std::vector<std::string>{"--nofork", "--nopidfile", "--config-file=" + m_folder + "/bus.conf",
                                     "--print-address=1"});
        ASSERT_TRUE(m_bus->readLine(patience)) << "the bus did not start";
    }

    void startBridge(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{"--runtime-dir", m_runtime, "--container", m_container};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_bridge = std::make_unique<ChildProcess>(BRIDGE_BINARY, argv);
        ASSERT_TRUE(m_bridge->started());
    }

    void startPlayer(const std::vector<std::string>& files) {
        std::vector<std::string> argv{"--no-config",
                                      "--no-video",
                                      "--ao=null",
                                      "--idle=yes",
                                      "--really-quiet",
                                      "--no-terminal",
                                      std::string("--script=") + MPV_MPRIS_PLUGIN};
        for (const auto& file : files) argv.push_back(s_media + "/" + file);
        m_mpv = std::make_unique<ChildProcess>(onPath("mpv"), argv);
        ASSERT_TRUE(m_mpv->started());
    }

    // playerctl's answer about the mpv player (or the one named), or its error.
    std::string playerctl(std::vector<std::string> arguments) {
        return playerctlOf("mpv", std::move(arguments));
    }
    std::string playerctlOf(const std::string& player, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--player=" + player);
        const ProgramRun ran = run(onPath("playerctl"), std::move(arguments), 10s);
        if (ran.status != 0) return "error " + std::to_string(ran.status);
        std::string answer = ran.out;
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        // It quotes object paths ('/0'); the bare text is what is compared.
        if (answer.size() >= 2 && answer.front() == '\'' && answer.back() == '\'')
            return answer.substr(1, answer.size() - 2);
        return answer;
    }

    std::optional<WidgetState> widget() const {
        auto bytes = Data::contentsOf(URL::fileURL(m_container + "/widget_state.json"), 1 << 20);
        if (!bytes) return std::nullopt;
        auto parsed = JSONSerialization::parse(bytes->text());
        if (!parsed) return std::nullopt;
        auto state = WidgetState::decode(*parsed);
        if (!state) return std::nullopt;
        return *state;
    }
    bool widgetShows(const std::function<bool(const WidgetState&)>& wanted) const {
        return eventually(
            [&] {
                auto state = widget();
                return state && wanted(*state);
            },
            patience, lookEvery);
    }

    // The host's status: what it holds of the bridge's activities.
    json status() {
        TransportClient::Handlers handlers;
        TransportClient* self = nullptr;
        handlers.connected = [&self](ConnectionId) {
            self->send(HostProtocol::hello(HostProtocol::Role::tool, "mpris-test", "status"));
        };
        TransportClient client(m_runtime + "/host.sock", std::move(handlers), {.reconnect = false});
        self = &client;
        if (!client.start() || !client.waitUntilConnected(5s)) return {};
        auto reply = client.requestAndWait({{"type", HostProtocol::Type::status}}, 5s);
        client.stop();
        return reply ? *reply : json();
    }
    // The activity the lock screen shows: the latest of the bridge's, active or ended.
    std::optional<json> activity() {
        const json held = status();
        if (!held.contains("activities") || held["activities"].empty()) return std::nullopt;
        return held["activities"].back();
    }
    bool activityShows(const std::function<bool(const json&)>& wanted) {
        return eventually(
            [&] {
                auto shown = activity();
                return shown && wanted(*shown);
            },
            patience, lookEvery);
    }

    // A tap on the medium widget as drawn, carried out by the host in the bridge.
    std::string tapWidget(const char* at) {
        std::string printed = run(TOVANA_BINARY, {"tap", "widget", "--family", "medium", "--at", at,
                                                  "--perform", "--runtime-dir", m_runtime})
                                  .out;
        if (!printed.empty() && printed.back() == '\n') printed.pop_back();
        return printed;
    }

    // A process's peak resident memory, as /proc tells it.
    static std::string peakMemory(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return line.substr(6);
        return "unknown";
    }

    // The activities the host holds for one episode, active or ended.
    std::vector<json> activitiesOf(const std::string& episodeId) {
        std::vector<json> found;
        const json held = status();
        if (!held.contains("activities")) return found;
        for (const json& a : held["activities"])
            if (a["attributes"]["episodeId"] == episodeId) found.push_back(a);
        return found;
    }

    // The player's own position in milliseconds, as playerctl reads it.
    double positionOf(const std::string& player) {
        const std::string text = playerctlOf(player, {"position"});
        return text.starts_with("error") ? NAN : std::stod(text) * 1000;
    }
    // Whether the lock screen's clock (the latest activity's) reads the player's position
    // within the tolerance, read around the player's answer.
    bool clockAgrees(const std::string& player, double toleranceMs = 500) {
        const auto clock = [](const json& a) {
            const json& c = a["contentState"];
            double ms = c["positionMs"].get<double>();
            if (c["playing"] == true)
                ms += (Date::now().timeIntervalSinceReferenceDate() - c["anchor"].get<double>()) * 1000 *
                      c["rate"].get<double>();
            return std::min(ms, c["durationMs"].get<double>());
        };
        const auto before = activity();
        const double position = positionOf(player);
        const auto after = activity();
        if (!before || !after || std::isnan(position)) return false;
        return std::abs((clock(*before) + clock(*after)) / 2 - position) <= toleranceMs;
    }

    // Sets the player's Rate over D-Bus, as any client can.
    bool setRate(const std::string& player, double rate) {
        return run(onPath("gdbus"),
                   {"call", "--session", "--dest", "org.mpris.MediaPlayer2." + player, "--object-path",
                    "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.mpris.MediaPlayer2.Player", "Rate", "<" + std::to_string(rate) + ">"},
                   10s)
                   .status == 0;
    }

    // VLC refuses to run as root: there it runs as nobody, with a home of its own and the
    // test's folder open to pass through to the bus. Empty when it can start.
    std::string startVlc(const std::vector<std::string>& files) {
        const std::string home = m_folder + "/vlc-home";
        ::mkdir(home.c_str(), 0700);
        std::vector<std::string> argv;
        std::string program = onPath("vlc");
        if (::geteuid() == 0) {
            if (onPath("setpriv").empty())
                return "VLC refuses root, and there is no setpriv to run it as nobody";
            if (::chown(home.c_str(), 65534, 65534) != 0 || ::chmod(m_folder.c_str(), 0711) != 0)
                return "cannot give the unprivileged account a home";
            argv = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
            program = onPath("setpriv");
        }
        for (const char* option : {"-I", "dbus", "--aout=dummy", "--no-video", "--no-one-instance"})
            argv.push_back(option);
        for (const auto& file : files) argv.push_back(s_media + "/" + file);
        m_mpv = std::make_unique<ChildProcess>(
            program, argv,
            std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_RUNTIME_DIR=" + home});
        return m_mpv->started() ? "" : "VLC did not start";
    }

    // Audacious without a window, its MPRIS plugin and a silent output that keeps time
    // enabled in a configuration of its own.
    void startAudacious(const std::vector<std::string>& files) {
        const std::string plugins = audaciousPlugins();
        const std::string config = m_folder + "/audacious-config";
        std::filesystem::create_directories(config + "/audacious");
        std::ofstream registry(config + "/audacious/plugin-registry");
        registry << "format 11\n";
        const auto plugin = [&](const std::string& kind, const std::string& file, const std::string& name) {
            struct stat info {};
            ::stat(file.c_str(), &info);
            registry << kind << " " << file << "\nstamp " << info.st_mtime << "\nversion 48\nflags 0\nname "
                     << name << "\ndomain audacious-plugins\npriority 0\nabout 0\nconfig 0\nenabled 1\n";
        };
        plugin("general", plugins + "/General/mpris2.so", "MPRIS 2 Server");
        plugin("output", plugins + "/Output/sdlout.so", "SDL Output");
        registry.close();
        std::vector<std::string> argv{"-H"};
        for (const auto& file : files) argv.push_back(s_media + "/" + file);
        m_mpv = std::make_unique<ChildProcess>(
            onPath("audacious"), argv,
            std::vector<std::string>{"XDG_CONFIG_HOME=" + config, "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(m_mpv->started());
    }
    static std::string audaciousPlugins() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error))
            if (std::filesystem::exists(entry.path() / "audacious/General/mpris2.so"))
                return (entry.path() / "audacious").string();
        return "/usr/lib/audacious";
    }

    // One player through a listening session: play, pause and play, seeks playing and
    // paused, a faster rate (when the player takes one over D-Bus), the next track, and
    // quitting. `name` is the player's name after org.mpris.MediaPlayer2.
    void followsASession(const std::string& name, bool takesRate) {
        const std::string following = m_bridge->readLineStarting("following", patience).value_or("");
        ASSERT_TRUE(following.starts_with("following org.mpris.MediaPlayer2." + name)) << following;
        ASSERT_TRUE(
            eventually([&] { return playerctlOf(name, {"status"}) == "Playing"; }, patience, lookEvery));
        ASSERT_TRUE(widgetShows([](const WidgetState& s) {
            return s.playing && s.title == "Moss before the rain" && s.hasProgress;
        }));
        const std::string firstId = widget()->id;
        // The activity may still show what the player said before its tags; the one of the
        // widget's episode follows.
        ASSERT_TRUE(activityShows(
            [&](const json& a) { return a["active"] == true && a["attributes"]["episodeId"] == firstId; }));
        EXPECT_EQ(activity().value()["attributes"]["episodeId"], firstId);

        // Paused and playing again: still the one activity.
        ASSERT_EQ(playerctlOf(name, {"pause"}), "");
        ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
        ASSERT_EQ(playerctlOf(name, {"play"}), "");
        ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == true; }));
        EXPECT_EQ(activitiesOf(firstId).size(), 1u);
        EXPECT_TRUE(eventually([&] { return clockAgrees(name); }, 5s * slowdown, lookEvery));

        // A seek while playing, then one while paused (which some players do not announce):
        // each shows within 3 s.
        ASSERT_EQ(playerctlOf(name, {"position", "40"}), "");
        EXPECT_TRUE(eventually([&] { return clockAgrees(name); }, 3s * slowdown, lookEvery))
            << "after a seek while playing";
        ASSERT_EQ(playerctlOf(name, {"pause"}), "");
        ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
        ASSERT_EQ(playerctlOf(name, {"position", "100"}), "");
        EXPECT_TRUE(widgetShows([](const WidgetState& s) {
            return s.time.starts_with("1:39 / ") || s.time.starts_with("1:40 / ");
        })) << widget()->time;
        EXPECT_TRUE(eventually([&] { return clockAgrees(name); }, 3s * slowdown, lookEvery))
            << "after a seek while paused";
        ASSERT_EQ(playerctlOf(name, {"play"}), "");
        EXPECT_EQ(activitiesOf(firstId).size(), 1u);

        if (takesRate) {
            // 1.5x set over D-Bus: the lock screen's clock runs at the new speed within a second.
            ASSERT_TRUE(setRate(name, 1.5));
            EXPECT_TRUE(activityShows([](const json& a) {
                return std::abs(a["contentState"]["rate"].get<double>() - 1.5) < 0.01;
            }));
            EXPECT_TRUE(eventually([&] { return clockAgrees(name); }, 2s * slowdown, lookEvery)) << "at 1.5x";
        }

        // The next track: a new episode id and an activity of its own.
        const std::string firstActivity = activity().value()["activityId"];
        ASSERT_EQ(playerctlOf(name, {"next"}), "");
        ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "A night on the ridge"; }));
        EXPECT_NE(widget()->id, firstId);
        EXPECT_TRUE(activityShows([&](const json& a) {
            return a["activityId"] != firstActivity && a["active"] == true &&
                   a["attributes"]["episodeId"] == widget()->id;
        }));
        EXPECT_EQ(activitiesOf(firstId).size(), 1u);

        // The player quits: one "following none", the activity ends, the episode stays paused.
        ASSERT_TRUE(m_mpv->stop(SIGTERM, patience));
        EXPECT_EQ(m_bridge->readLineStarting("following", patience), "following none");
        EXPECT_TRUE(activityShows([](const json& a) { return a["active"] == false; }));
        EXPECT_TRUE(widgetShows(
            [](const WidgetState& s) { return !s.playing && s.title == "A night on the ridge"; }));
    }

    static inline std::string s_media;
    std::string m_folder, m_runtime, m_container, m_busSocket;
    std::unique_ptr<ChildProcess> m_bus, m_host, m_bridge, m_mpv;
};

// Where the medium widget draws its three buttons (see `tovana layout widget`).
constexpr const char* previousButton = "28,104";
constexpr const char* toggleButton = "73,104";
constexpr const char* nextButton = "118,104";

TEST_F(RealPlayerTest, WidgetAndActivityFollowPlayPauseSeekNextAndQuitting) {
    startBridge();
    startPlayer({"one.mp3", "two.mp3"});
    ASSERT_EQ(m_bridge->readLine(patience), "following org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(eventually([&] { return playerctl({"status"}) == "Playing"; }, patience, lookEvery));

    // Playing: the tags, the cover and the time, as the player has them.
    // The player may name the track before it knows its length: the state that has both.
    // The cover is read away from the bridge's main actor and comes with a later write.
    ASSERT_TRUE(widgetShows([](const WidgetState& s) {
        return s.playing && s.title == "Moss before the rain" && s.hasProgress && !s.art.empty();
    }));
    WidgetState state = *widget();
    EXPECT_EQ(state.podcast, "Forest Talks");
    EXPECT_EQ(state.id, playerctl({"metadata", "mpris:trackid"}));
    EXPECT_TRUE(state.hasProgress);
    EXPECT_FALSE(state.live);
    EXPECT_FALSE(state.empty);
    EXPECT_EQ(state.time.substr(state.time.find(" / ")), " / 2:30");
    ASSERT_EQ(state.art, "widget_art.jpg");
    EXPECT_EQ(Data::contentsOf(URL::fileURL(m_container + "/widget_art.jpg"), 1 << 20).value(),
              Data::contentsOf(URL::fileURL(s_media + "/cover.png"), 1 << 20).value());

    // The activity may still show what the player said before its tags (its file's name,
    // no length); the one with them follows the widget's.
    ASSERT_TRUE(activityShows([](const json& a) {
        return a["active"] == true && a["contentState"]["title"] == "Moss before the rain";
    }));
    json shown = *activity();
    EXPECT_EQ(shown["attributes"]["episodeId"], state.id);
    EXPECT_EQ(shown["contentState"]["title"], "Moss before the rain");
    EXPECT_EQ(shown["contentState"]["playing"], true);
    EXPECT_NEAR(shown["contentState"]["durationMs"].get<double>(), 150'000, 1'000);
    EXPECT_EQ(shown["contentState"]["rate"], 1.0);

    // Paused, then moved to 1:40 while paused: the widget's time and the lock screen's
    // position follow at once.
    ASSERT_EQ(playerctl({"pause"}), "");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));
    ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
    ASSERT_EQ(playerctl({"position", "100"}), "");
    // An mp3 seeks to the nearest frame it can, a little before 1:40 at times: the
    // player's own position is the measure.
    ASSERT_TRUE(
        widgetShows([](const WidgetState& s) { return s.time == "1:39 / 2:30" || s.time == "1:40 / 2:30"; }));
    const double seekedTo = std::stod(playerctl({"position"})) * 1000;
    EXPECT_NEAR(seekedTo, 100'000, 1'000);
    ASSERT_TRUE(activityShows([&](const json& a) {
        return std::abs(a["contentState"]["positionMs"].get<double>() - seekedTo) < 500;
    }));

    // Playing again: the lock screen counts along from where the player is.
    ASSERT_EQ(playerctl({"play"}), "");
    ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == true; }));
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));

    // The next track: a new episode everywhere, with an activity of its own.
    const std::string firstActivity = activity().value()["activityId"];
    ASSERT_EQ(playerctl({"next"}), "");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "A night on the ridge"; }));
    ASSERT_TRUE(activityShows([&](const json& a) {
        return a["activityId"] != firstActivity && a["contentState"]["title"] == "A night on the ridge" &&
               a["active"] == true;
    }));
    EXPECT_EQ(widget()->id, playerctl({"metadata", "mpris:trackid"}));
    EXPECT_NE(widget()->id, state.id);

    // The player quits: the widget keeps the episode, not playing; the activity ends.
    ASSERT_TRUE(m_mpv->stop(SIGTERM, patience));
    EXPECT_EQ(m_bridge->readLineStarting("following", patience), "following none");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));
    EXPECT_EQ(widget()->title, "A night on the ridge");
    ASSERT_TRUE(activityShows([](const json& a) { return a["active"] == false; }));
    EXPECT_EQ(activity().value()["contentState"]["playing"], false);

    EXPECT_EQ(m_bridge->stop(SIGTERM, patience), 0);
    EXPECT_EQ(m_bridge->readLine(patience), "stopped");
}

TEST_F(RealPlayerTest, TapsOnTheDrawnWidgetPauseAndSkipTheRealPlayer) {
    startPlayer({"one.mp3", "two.mp3"});
    ASSERT_TRUE(eventually([&] { return playerctl({"status"}) == "Playing"; }, patience, lookEvery));
    // A player already there when the bridge starts is found too.
    startBridge({"--player", "mpv"});
    ASSERT_EQ(m_bridge->readLine(patience), "following org.mpris.MediaPlayer2.mpv");
    // Tapped once the widget is drawn with its cover, as the user sees it.
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.playing && !s.art.empty(); }));

    EXPECT_EQ(tapWidget(toggleButton),
              "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
    EXPECT_TRUE(eventually([&] { return playerctl({"status"}) == "Paused"; }, patience, lookEvery));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));

    tapWidget(nextButton);
    EXPECT_TRUE(eventually(
        [&] {
            return playerctl({"metadata", "xesam:title"}) == "A night on the ridge";
        },
        patience, lookEvery));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "A night on the ridge"; }));

    tapWidget(previousButton);
    EXPECT_TRUE(eventually(
        [&] {
            return playerctl({"metadata", "xesam:title"}) == "Moss before the rain";
        },
        patience, lookEvery));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "Moss before the rain"; }));

    // A tap beside the buttons opens the deep link: the bridge asks the player to come forward.
    tapWidget("300,20");
    EXPECT_TRUE(m_bridge->readLineStarting("open tovana://player", patience));
}

TEST_F(RealPlayerTest, OutlivesAHungPlayerAndTheBusGoingAway) {
    startBridge();
    startPlayer({"one.mp3"});
    ASSERT_EQ(m_bridge->readLine(patience), "following org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));

    // A player that stops answering: the tap is still carried out at once (the call
    // waits on the bus, not in the bridge), and the bridge goes on answering.
    ::kill(m_mpv->pid(), SIGSTOP);
    EXPECT_EQ(tapWidget(nextButton),
              "intent TovanaWidgetControlIntent command=next\nnext → performed in the player");
    EXPECT_EQ(tapWidget(toggleButton),
              "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
    ::kill(m_mpv->pid(), SIGCONT);
    m_mpv->stop(SIGKILL);
    EXPECT_EQ(m_bridge->readLineStarting("following", patience), "following none");

    // The bus goes away and comes back at the same address; the bridge finds the player
    // that then appears.
    m_bus->stop(SIGTERM);
    std::this_thread::sleep_for(500ms);
    startBus();
    startPlayer({"one.mp3"});
    EXPECT_EQ(m_bridge->readLineStarting("following org", patience), "following org.mpris.MediaPlayer2.mpv");
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));

    EXPECT_EQ(m_bridge->stop(SIGTERM, patience), 0);
}

TEST_F(RealPlayerTest, VlcWithItsTwoNamesIsFollowedAsOnePlayer) {
    ASSERT_FALSE(onPath("vlc").empty()) << "vlc is missing: scripts/setup.sh installs it";
    startBridge({"--player", "vlc"});
    const std::string cannot = startVlc({"one.flac", "two.flac"});
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    followsASession("vlc", true);
}

TEST_F(RealPlayerTest, AudaciousWithOneTrackIdForEveryTrack) {
    ASSERT_FALSE(onPath("audacious").empty()) << "audacious is missing: scripts/setup.sh installs it";
    ASSERT_TRUE(std::filesystem::exists(audaciousPlugins() + "/General/mpris2.so"));
    startBridge();
    startAudacious({"one.flac", "two.flac"});
    // It has no Rate to set over D-Bus.
    followsASession("audacious", false);
}

// A scripted player with one fault of real players at a time, each on the same bus,
// host and bridge in turn.
TEST_F(RealPlayerTest, PlayersThatMisbehaveAreShownAsTheyReallyPlay) {
    const std::string python = "/usr/bin/python3";
    const std::string script = std::string(TOVANA_SOURCE_DIR) + "/tests/mpris_bridge/fake_player.py";
    const std::string address = "unix:path=" + m_busSocket;
    startBridge();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::function<void()> check;
    };
    const std::string player = "fake";
    const auto startFake = [&](const std::vector<std::string>& options) {
        std::vector<std::string> argv{script, "--address", address};
        argv.insert(argv.end(), options.begin(), options.end());
        m_mpv = std::make_unique<ChildProcess>(python, argv);
        ASSERT_EQ(m_mpv->readLine(patience), "ready") << m_mpv->errors();
    };
    const auto playingTrackOne = [&] {
        EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.playing && s.title == "Track one"; }));
        EXPECT_TRUE(activityShows(
            [](const json& a) { return a["active"] == true && a["contentState"]["title"] == "Track one"; }));
    };
    const Case cases[] = {
        {"two names of one process, one of them silent",
         {"--second-name", "fake.instance77", "--second-connection"},
         [&] {
             playingTrackOne();
             const std::string id = widget()->id;
             for (const char* step : {"pause", "play", "pause", "play"}) {
                 ASSERT_EQ(playerctlOf(player, {step}), "");
                 const bool playing = std::string(step) == "play";
                 ASSERT_TRUE(
                     activityShows([&](const json& a) { return a["contentState"]["playing"] == playing; }));
             }
             EXPECT_EQ(activitiesOf(id).size(), 1u);
             // Commands reach the player through either name.
             ASSERT_EQ(tapWidget(toggleButton),
                       "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
             EXPECT_TRUE(eventually([&] { return playerctlOf(player, {"status"}) == "Paused"; }, patience,
                                    lookEvery));
             EXPECT_EQ(activitiesOf(id).size(), 1u);
         }},
        {"one constant track id",
         {"--constant-track-id"},
         [&] {
             playingTrackOne();
             EXPECT_EQ(widget()->id, "file:///fake/one.mp3");
             ASSERT_EQ(playerctlOf(player, {"next"}), "");
             EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "Track two"; }));
             EXPECT_EQ(widget()->id, "file:///fake/two.mp3");
             EXPECT_TRUE(activityShows([](const json& a) {
                 return a["active"] == true && a["attributes"]["episodeId"] == "file:///fake/two.mp3";
             }));
             EXPECT_EQ(activitiesOf("file:///fake/two.mp3").size(), 1u);
         }},
        {"a Seeked with the position from before the seek",
         {"--stale-seeked"},
         [&] {
             playingTrackOne();
             ASSERT_EQ(playerctlOf(player, {"position", "100"}), "");
             EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.time.starts_with("1:40 / "); }));
             EXPECT_TRUE(eventually([&] { return clockAgrees(player); }, 3s * slowdown, lookEvery));
         }},
        {"no Seeked while paused",
         {"--no-paused-seeked"},
         [&] {
             playingTrackOne();
             ASSERT_EQ(playerctlOf(player, {"pause"}), "");
             ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
             ASSERT_EQ(playerctlOf(player, {"position", "100"}), "");
             EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.time == "1:40 / 10:00"; }));
             EXPECT_TRUE(eventually([&] { return clockAgrees(player); }, 3s * slowdown, lookEvery));
         }},
        {"a flood of signals",
         {},
         [&] {
             playingTrackOne();
             // Earlier cases played this episode too.
             const std::string id = widget()->id;
             const std::size_t activities = activitiesOf(id).size();
             ::kill(m_mpv->pid(), SIGUSR1);
             // Taps are answered while it lasts.
             std::this_thread::sleep_for(500ms);
             EXPECT_EQ(tapWidget(toggleButton),
                       "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
             const std::string flooded = m_mpv->readLineStarting("flooded", patience).value_or("");
             EXPECT_TRUE(flooded.starts_with("flooded ")) << flooded;
             std::printf("%s signals; the bridge's peak memory: %s\n", flooded.c_str(),
                         peakMemory(m_bridge->pid()).c_str());
             // What the flood held up shows: the pause of the tap, one activity for it all.
             EXPECT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));
             EXPECT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
             EXPECT_EQ(activitiesOf(id).size(), activities);
         }},
        {"Playing before the position moves",
         {"--lag", "1.7"},
         [&] {
             playingTrackOne();
             ASSERT_EQ(playerctlOf(player, {"pause"}), "");
             ASSERT_TRUE(activityShows([](const json& a) { return a["contentState"]["playing"] == false; }));
             ASSERT_EQ(playerctlOf(player, {"play"}), "");
             // Once the player's clock runs, the lock screen's agrees with it.
             std::this_thread::sleep_for(2s);
             EXPECT_TRUE(eventually([&] { return clockAgrees(player); }, 4s * slowdown, lookEvery));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startFake(c.options);
        // A player with two names is followed under the one the bus told of first.
        const std::string following = m_bridge->readLineStarting("following", patience).value_or("");
        EXPECT_TRUE(following == "following org.mpris.MediaPlayer2.fake" ||
                    following.starts_with("following org.mpris.MediaPlayer2.fake.instance"))
            << following;
        c.check();
        // The next "following" is the one for the player leaving: nothing switched between.
        ASSERT_TRUE(m_mpv->stop(SIGTERM, patience));
        EXPECT_EQ(m_bridge->readLineStarting("following", patience), "following none");
    }
}

// However fast a player signals, its changes are worked at most once per quiet time
// (50 ms), each with its latest state.
TEST_F(RealPlayerTest, AFloodOfSignalsIsWorkedAtMostOnceEveryFiftyMilliseconds) {
    std::mutex mutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, PlayerEvent>> events;
    MprisBus::Options options;
    options.address = "unix:path=" + m_busSocket;
    MprisBus bus(options, [&](PlayerEvent event) {
        std::lock_guard lock(mutex);
        events.emplace_back(std::chrono::steady_clock::now(), std::move(event));
    });
    bus.start();
    m_mpv = std::make_unique<ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{std::string(TOVANA_SOURCE_DIR) + "/tests/mpris_bridge/fake_player.py",
                                 "--address", options.address});
    ASSERT_EQ(m_mpv->readLine(patience), "ready") << m_mpv->errors();
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mutex);
            return !events.empty();
        },
        patience, lookEvery));

    const auto started = std::chrono::steady_clock::now();
    ::kill(m_mpv->pid(), SIGUSR1);
    const std::string flooded = m_mpv->readLineStarting("flooded", patience).value_or("");
    ASSERT_TRUE(flooded.starts_with("flooded ")) << flooded;
    std::this_thread::sleep_for(500ms);
    const auto ended = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    std::size_t during = 0;
    for (const auto& [at, event] : events) during += at >= started ? 1 : 0;
    const double quietTimes = std::chrono::duration<double>(ended - started).count() / 0.05;
    EXPECT_GE(during, 1u);
    EXPECT_LE(double(during), quietTimes + 2) << flooded << " gave " << during << " events";
    // The last tells where the player is.
    EXPECT_EQ(events.back().second.player.status, PlaybackStatus::playing);
    EXPECT_EQ(events.back().second.player.metadata.title, "Track one");
}

}  // namespace
