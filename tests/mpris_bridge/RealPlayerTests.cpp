// The bridge with a real player: a private session bus, mpv with its MPRIS plugin
// playing tones we generate (our own tags, a cover of our own beside them), the widget
// host and the bridge, each a process of its own. playerctl, which speaks MPRIS by
// itself, is the independent witness of what the player does.
//
// Everything waits with generous deadlines: the machine may be loaded, and a player
// takes its time to start.

#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportClient.h"
#include "shared/WidgetState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr auto patience = 60s;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// A program started for the test, with its standard output on a pipe (or in a file)
// and its standard error in a file; killed when the test is over.
class Process {
public:
    Process(std::vector<std::string> argv, const std::string& errorLog, const std::string& outputFile = {}) {
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFile.empty()) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        for (auto& argument : argv) args.push_back(argument.data());
        args.push_back(nullptr);
        // Its own process group, so that a signal for it reaches whatever it started.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0) m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        m_output = pipeFds[0];
    }
    ~Process() {
        if (m_pid > 0 && !m_exited) stop(SIGKILL);
        if (m_output >= 0) ::close(m_output);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() const { return m_pid > 0 && !m_exited; }
    pid_t pid() const { return m_pid; }
    void signal(int number) const { ::kill(m_pid, number); }

    // The next line printed, or none within the time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = patience) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto newline = m_buffer.find('\n'); newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[1024];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The first line from here on that satisfies the test, or none.
    std::optional<std::string> readLineWhere(const std::function<bool(const std::string&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) return std::nullopt;
            if (wanted(*line)) return line;
        }
        return std::nullopt;
    }

    // The exit status once it ended by itself, or none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds limit = patience) {
        if (m_pid <= 0 || m_exited) return std::nullopt;
        int status = 0;
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
            return std::nullopt;
        m_exited = true;
        // Whatever it left behind in its group goes with it.
        ::kill(-m_pid, SIGKILL);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The exit status after the signal, or none when it did not end in time.
    std::optional<int> stop(int number, std::chrono::milliseconds limit = patience) {
        if (m_pid <= 0 || m_exited) return std::nullopt;
        ::kill(m_pid, number);
        if (auto status = wait(limit)) return status;
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_exited = true;
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_exited = false;
    std::string m_buffer;
};

struct Ran {
    int status = -1;
    std::string output;
};

// Runs a program to its end (within the time) and gives its exit status and output.
Ran run(std::vector<std::string> argv, const std::string& errorLog,
        std::chrono::milliseconds limit = patience) {
    Process process(std::move(argv), errorLog);
    Ran ran;
    while (auto line = process.readLine(limit)) ran.output += *line + "\n";
    if (auto status = process.wait(limit)) ran.status = *status;
    if (!ran.output.empty() && ran.output.back() == '\n') ran.output.pop_back();
    return ran;
}

// The machine must have what the set-up script installs; saying which is missing beats
// a timeout.
std::string missingTool() {
    for (const char* tool : {"dbus-daemon", "mpv", "playerctl", "ffmpeg"}) {
        bool found = false;
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
            found = found || ::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0;
        if (!found) return tool;
    }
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
        const auto ffmpeg = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
            return run(std::move(arguments), s_media + "/ffmpeg.log", 300s).status;
        };
        const auto tone = [&](int hz, const std::string& title, const std::string& file) {
            return ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=150",
                           "-ac", "1", "-b:a", "32k", "-metadata", "title=" + title, "-metadata",
                           "album=Forest Talks", "-metadata", "artist=Lin", s_media + "/" + file});
        };
        ASSERT_EQ(tone(440, "Moss before the rain", "one.mp3"), 0);
        ASSERT_EQ(tone(660, "A night on the ridge", "two.mp3"), 0);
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
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_busSocket).c_str(), 1);
        startBus();
        m_host = std::make_unique<Process>(std::vector<std::string>{TOVANA_BINARY, "host", "--runtime-dir",
                                                                    m_runtime, "--container", m_container},
                                           log("host"), m_folder + "/host.out");
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(m_runtime + "/host.sock"); }));
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const char* name : {"bridge", "host", "mpv", "bus", "tools"}) {
                std::ifstream in(m_folder + "/" + name + ".log");
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (text.size() > 6000) text = "…" + text.substr(text.size() - 6000);
                std::printf("--- %s.log\n%s\n", name, text.c_str());
            }
        }
        m_mpv.reset();
        m_bridge.reset();
        m_host.reset();
        m_bus.reset();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::remove_all(m_folder);
    }

    std::string log(const std::string& name) const { return m_folder + "/" + name + ".log"; }

    void startBus() {
        std::filesystem::remove(m_busSocket);
        m_bus = std::make_unique<Process>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=" + m_folder + "/bus.conf", "--print-address=1"},
            log("bus"));
        ASSERT_TRUE(m_bus->readLine()) << "the bus did not start";
    }

    void startBridge(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{BRIDGE_BINARY, "--runtime-dir", m_runtime, "--container", m_container};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_bridge = std::make_unique<Process>(argv, log("bridge"));
        ASSERT_TRUE(m_bridge->running());
    }

    void startPlayer(const std::vector<std::string>& files) {
        std::vector<std::string> argv{
            "mpv",        "--no-config",    "--no-video",    "--ao=null",
            "--idle=yes", "--really-quiet", "--no-terminal", std::string("--script=") + MPV_MPRIS_PLUGIN};
        for (const auto& file : files) argv.push_back(s_media + "/" + file);
        m_mpv = std::make_unique<Process>(argv, log("mpv"), m_folder + "/mpv.out");
        ASSERT_TRUE(m_mpv->running());
    }

    // playerctl's answer about the mpv player, or its error.
    std::string playerctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"playerctl", "--player=mpv"});
        const Ran ran = run(std::move(arguments), log("tools"), 10s);
        if (ran.status != 0) return "error " + std::to_string(ran.status);
        // It quotes object paths ('/0'); the bare text is what is compared.
        if (ran.output.size() >= 2 && ran.output.front() == '\'' && ran.output.back() == '\'')
            return ran.output.substr(1, ran.output.size() - 2);
        return ran.output;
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
        return eventually([&] {
            auto state = widget();
            return state && wanted(*state);
        });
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
        return eventually([&] {
            auto shown = activity();
            return shown && wanted(*shown);
        });
    }

    // A tap on the medium widget as drawn, carried out by the host in the bridge.
    std::string tapWidget(const char* at) {
        return run({TOVANA_BINARY, "tap", "widget", "--family", "medium", "--at", at, "--perform",
                    "--runtime-dir", m_runtime},
                   log("tools"))
            .output;
    }

    static inline std::string s_media;
    std::string m_folder, m_runtime, m_container, m_busSocket;
    std::unique_ptr<Process> m_bus, m_host, m_bridge, m_mpv;
};

// Where the medium widget draws its three buttons (see `tovana layout widget`).
constexpr const char* previousButton = "28,104";
constexpr const char* toggleButton = "73,104";
constexpr const char* nextButton = "118,104";

TEST_F(RealPlayerTest, WidgetAndActivityFollowPlayPauseSeekNextAndQuitting) {
    startBridge();
    startPlayer({"one.mp3", "two.mp3"});
    ASSERT_EQ(m_bridge->readLine(), "following org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(eventually([&] { return playerctl({"status"}) == "Playing"; }));

    // Playing: the tags, the cover and the time, as the player has them.
    ASSERT_TRUE(
        widgetShows([](const WidgetState& s) { return s.playing && s.title == "Moss before the rain"; }));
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

    ASSERT_TRUE(activityShows([](const json& a) { return a["active"] == true; }));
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
    ASSERT_TRUE(m_mpv->stop(SIGTERM));
    EXPECT_EQ(m_bridge->readLineWhere([](const std::string& l) { return l.starts_with("following"); }),
              "following none");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));
    EXPECT_EQ(widget()->title, "A night on the ridge");
    ASSERT_TRUE(activityShows([](const json& a) { return a["active"] == false; }));
    EXPECT_EQ(activity().value()["contentState"]["playing"], false);

    EXPECT_EQ(m_bridge->stop(SIGTERM), 0);
    EXPECT_EQ(m_bridge->readLineWhere([](const std::string&) { return true; }), "stopped");
}

TEST_F(RealPlayerTest, TapsOnTheDrawnWidgetPauseAndSkipTheRealPlayer) {
    startPlayer({"one.mp3", "two.mp3"});
    ASSERT_TRUE(eventually([&] { return playerctl({"status"}) == "Playing"; }));
    // A player already there when the bridge starts is found too.
    startBridge({"--player", "mpv"});
    ASSERT_EQ(m_bridge->readLine(), "following org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));

    EXPECT_EQ(tapWidget(toggleButton),
              "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
    EXPECT_TRUE(eventually([&] { return playerctl({"status"}) == "Paused"; }));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return !s.playing; }));

    tapWidget(nextButton);
    EXPECT_TRUE(eventually([&] { return playerctl({"metadata", "xesam:title"}) == "A night on the ridge"; }));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "A night on the ridge"; }));

    tapWidget(previousButton);
    EXPECT_TRUE(eventually([&] { return playerctl({"metadata", "xesam:title"}) == "Moss before the rain"; }));
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.title == "Moss before the rain"; }));

    // A tap beside the buttons opens the deep link: the bridge asks the player to come forward.
    tapWidget("300,20");
    EXPECT_TRUE(
        m_bridge->readLineWhere([](const std::string& l) { return l.starts_with("open tovana://player"); }));
}

TEST_F(RealPlayerTest, OutlivesAHungPlayerAndTheBusGoingAway) {
    startBridge();
    startPlayer({"one.mp3"});
    ASSERT_EQ(m_bridge->readLine(), "following org.mpris.MediaPlayer2.mpv");
    ASSERT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));

    // A player that stops answering: the tap is still carried out at once (the call
    // waits on the bus, not in the bridge), and the bridge goes on answering.
    m_mpv->signal(SIGSTOP);
    EXPECT_EQ(tapWidget(nextButton),
              "intent TovanaWidgetControlIntent command=next\nnext → performed in the player");
    EXPECT_EQ(tapWidget(toggleButton),
              "intent TovanaWidgetControlIntent command=toggle\ntoggle → performed in the player");
    m_mpv->signal(SIGCONT);
    m_mpv->stop(SIGKILL);
    EXPECT_EQ(m_bridge->readLineWhere([](const std::string& l) { return l.starts_with("following"); }),
              "following none");

    // The bus goes away and comes back at the same address; the bridge finds the player
    // that then appears.
    m_bus->stop(SIGTERM);
    std::this_thread::sleep_for(500ms);
    startBus();
    startPlayer({"one.mp3"});
    EXPECT_EQ(m_bridge->readLineWhere([](const std::string& l) { return l.starts_with("following org"); }),
              "following org.mpris.MediaPlayer2.mpv");
    EXPECT_TRUE(widgetShows([](const WidgetState& s) { return s.playing; }));
    EXPECT_TRUE(m_bridge->running());
    EXPECT_EQ(m_bridge->stop(SIGTERM), 0);
}

}  // namespace
