/*
 * Gives each host test its own folders, a host started on demand and clients that talk to it over
 * its socket. A test calls startHost first, since the label, button, socket and surfaces helpers
 * all use the running host. Clients then connect to socket(), while the test reads what the host
 * shows through the layout helpers. The container override is set on the shared file manager, so
 * it reaches beyond the fixture and has to be undone at the end.
 */
#pragma once

// A widget host running the real extension in a temporary runtime folder, over a
// temporary shared container, and small stand-ins for the apps and tools around it.

#include "extension/ExtensionMain.h"
#include "platform/foundation/FileManager.h"
#include "platform/host/LocalSurfaces.h"
#include "platform/host/SurfaceContents.h"
#include "platform/host/WidgetHost.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportClient.h"
#include "shared/WidgetShared.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A file that is missing or isn't JSON makes parse throw, so a test doesn't go on with an empty
// example.
inline nlohmann::json readExample(const std::string& name) {
    std::ifstream in(std::string(TOVANA_SOURCE_DIR) + "/examples/activity/" + name);
    return nlohmann::json::parse(in);
}

// An app or a tool on the host's socket that says hello and answers the host's
// requests with the handler given (or yes).
class FakeClient {
public:
    using Handler = std::function<void(const nlohmann::json&, Responder)>;

    // Returns once the connection is up, which may be before the host has dealt with the hello.
    // Tests that need the client to be known poll the host's status.
    FakeClient(const std::string& socket, const std::string& role, const std::string& name,
               const std::string& instance, std::vector<std::string> intentTypes = {}, Handler handler = {}) {
        TransportClient::Handlers handlers;
        handlers.connected = [this, role, name, instance, intentTypes](ConnectionId) {
            // m_client is already set here, because start() is called only after the assignment
            // below.
            m_client->send(HostProtocol::hello(role, name, instance, intentTypes));
        };
        handlers.request = [handler](ConnectionId, const nlohmann::json& message, Responder responder) {
            if (handler)
                handler(message, std::move(responder));
            else
                responder.reply();
        };
        // Without reconnecting, a client the host has dropped stays dropped and doesn't quietly
        // say hello again.
        m_client = std::make_unique<TransportClient>(socket, std::move(handlers),
                                                     TransportClient::Options{.reconnect = false});
        EXPECT_TRUE(m_client->start());
        EXPECT_TRUE(m_client->waitUntilConnected(std::chrono::seconds(3)));
    }
    // Stopped while the object is still whole, since the connected handler uses this.
    ~FakeClient() { m_client->stop(); }

    // Waits longer than the 3 s that startHost gives an app to reply, so the host has time to
    // answer with that timeout itself.
    Expected<nlohmann::json> ask(nlohmann::json message) {
        return m_client->requestAndWait(std::move(message), std::chrono::seconds(4));
    }
    // Asks without waiting for the answer.
    void send(nlohmann::json message) { m_client->send(std::move(message)); }

private:
    std::unique_ptr<TransportClient> m_client;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_runtime = m_root + "/runtime";
        m_container = m_root + "/container";
        std::filesystem::create_directories(m_runtime);
        std::filesystem::create_directories(m_container);
        ::chmod(m_runtime.c_str(), 0700);
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, URL::fileURL(m_container));
    }

    void TearDown() override {
        // The surfaces were built on a reference to the host, so they go first. The host goes
        // before its folders are removed and the container override is lifted.
        m_surfaces.reset();
        m_host.reset();
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void writeState(const nlohmann::json& state) {
        std::ofstream(m_container + "/widget_state.json") << state.dump();
    }

    // The id is made from the title, so states with different titles also have different ids.
    static nlohmann::json stateTitled(const std::string& title, bool playing = true) {
        return {{"id", "ep-" + title},     {"title", title}, {"podcast", "测试播客"},
                {"time", "01:00 / 10:00"}, {"percent", 10},  {"hasProgress", true},
                {"playing", playing},      {"live", false},  {"empty", false},
                {"dark", false},           {"art", ""}};
    }

    void startHost(const std::function<void(WidgetHost::Options&)>& adjust = {}) {
        WidgetHost::Options options;
        options.entry = &extensionMain;
        options.runtimeDirectory = m_runtime;
        options.appReplyTimeout = std::chrono::milliseconds(3000);
        // Read afresh at each call, so a test can move the host's clock while it runs by changing
        // the offset.
        options.now = [this] { return Date::now().addingTimeInterval(m_clockOffset.load()); };
        // Runs after the defaults are set, so a test can replace any of them.
        if (adjust) adjust(options);
        Expected<std::unique_ptr<WidgetHost>> host = WidgetHost::start(std::move(options));
        ASSERT_TRUE(host) << host.error().message;
        m_host = std::move(*host);
        // Lets the host finish its starting work, so a test's first look doesn't race with it.
        m_host->waitUntilIdle();
    }

    // A failed layout comes back as text instead of failing the test, so a comparison that goes
    // wrong shows the reason.
    std::string label(SurfaceKind kind) const {
        Expected<LaidOutSurface> surface = m_host->layoutSurface(kind, m_host->now());
        return surface ? surfaceLabel(*surface) : "(nothing shown: " + surface.error().message + ")";
    }

    // The centre of the button on a surface whose parameters are these.
    Point buttonCentre(SurfaceKind kind, const nlohmann::json& parameters) const {
        Expected<LaidOutSurface> surface = m_host->layoutSurface(kind, m_host->now());
        EXPECT_TRUE(surface);
        if (!surface) return {};
        for (const SurfaceButton& button : surfaceButtons(*surface))
            if (button.intent->parameterValues() == parameters)
                return {button.frame.midX(), button.frame.midY()};
        // Marks the test as failed but lets it run on, with a default point as the result. If
        // several buttons match, the first is taken.
        ADD_FAILURE() << "no button with " << parameters.dump();
        return {};
    }

    std::string socket() const { return m_host->socketPath(); }

    // The host's surfaces as a face in this process sees them.
    LocalSurfaces& surfaces() {
        // Made at the first use and then kept, so later calls in a test get the same object.
        if (!m_surfaces) m_surfaces = std::make_unique<LocalSurfaces>(*m_host);
        return *m_surfaces;
    }

    std::string m_root;
    std::string m_runtime;
    std::string m_container;
    // Declared before the surfaces that refer to it, so it is also destroyed after them.
    std::unique_ptr<WidgetHost> m_host;
    std::unique_ptr<LocalSurfaces> m_surfaces;
    // Seconds the host's clock runs ahead of the wall clock.
    std::atomic<double> m_clockOffset{0};
};
