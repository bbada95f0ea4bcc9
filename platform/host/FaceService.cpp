/*
 * Serves faces over the host's connections: it answers requests for state and pictures, and tells
 * subscribed connections when something changes. A subscribe request is answered on the thread
 * that delivers it, while the other three types are queued as jobs for a single worker thread,
 * which draws and replies in the order they came. The Core holds what these threads share, with
 * its mutex guarding the subscribers, the jobs and the stopping flag. Once stop() has set that
 * flag, new requests are failed and waiting jobs are dropped.
 */
#include "platform/host/FaceService.h"

#include "platform/host/Base64.h"
#include "platform/host/transport/HostProtocol.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <pthread.h>

namespace {

// The largest scale a face may ask pixels for: a window on a display of 4 pixels per
// point; more only makes pictures the socket would refuse to carry.
constexpr double maxScale = 4;

// A missing or null "at" means now. None is returned only for a value that is no finite number,
// which serve() reports as a failure.
std::optional<Date> instantIn(const nlohmann::json& message, Date now) {
    const auto at = message.find("at");
    if (at == message.end() || at->is_null()) return now;
    if (!at->is_number() || !std::isfinite(at->get<double>())) return std::nullopt;
    return Date::fromTimeIntervalSince1970(at->get<double>());
}

}  // namespace

FaceService::FaceService(WidgetHost& host, AccessibilityVocabulary vocabulary)
    : m_core(std::make_shared<Core>(host, std::move(vocabulary))) {
    // The raw pointer holds because stop(), which the destructor also runs, resets both this and
    // the connection watch before m_core is let go.
    m_changes =
        m_core->surfaces.subscribe([core = m_core.get()](std::uint64_t version) { core->tell(version); });
    m_closedConnections = host.watchClosedConnections(
        [core = m_core.get()](ConnectionId connection) { core->forget(connection); });
    // The worker shares ownership of the Core, so the Core lives at least as long as the thread
    // runs.
    m_worker = std::thread([core = m_core] { core->work(); });
    // The handlers are kept by the host, so they hold the Core weakly: they do not extend its
    // life, and a request that comes after it is gone is failed instead.
    const std::weak_ptr<Core> weak = m_core;
    host.handleRequests(std::string(HostProtocol::Type::subscribe),
                        [weak](const WidgetHost::HostRequest& request) {
                            if (const auto core = weak.lock()) return core->subscribe(request);
                            request.responder.fail("the host is stopping");
                        });
    for (std::string_view type :
         {HostProtocol::Type::state, HostProtocol::Type::surface, HostProtocol::Type::surfaces})
        host.handleRequests(std::string(type), [weak](const WidgetHost::HostRequest& request) {
            if (const auto core = weak.lock()) return core->queue(request);
            request.responder.fail("the host is stopping");
        });
}

FaceService::~FaceService() {
    stop();
}

// The order matters. The flag goes up first, so that no request is taken on any more, then the
// worker is joined, and only then are the subscriptions and handlers taken down. A job already
// running is finished first, so this can block for as long as one drawing takes.
void FaceService::stop() {
    {
        std::lock_guard lock(m_core->mutex);
        // Makes a second call harmless, as when the destructor follows an explicit stop().
        if (m_core->stopping) return;
        m_core->stopping = true;
        m_core->subscribers.clear();
    }
    m_core->wake.notify_all();
    // The mutex has been released by now. The worker needs it to see the flag, so joining with it
    // held would never return.
    if (m_worker.joinable()) m_worker.join();
    m_changes.reset();
    m_closedConnections.reset();
    for (std::string_view type : {HostProtocol::Type::subscribe, HostProtocol::Type::state,
                                  HostProtocol::Type::surface, HostProtocol::Type::surfaces})
        m_core->host.handleRequests(std::string(type), nullptr);
}

std::size_t FaceService::subscriberCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->subscribers.size();
}

void FaceService::Core::forget(ConnectionId connection) {
    std::lock_guard lock(mutex);
    subscribers.erase(connection);
}

void FaceService::Core::tell(std::uint64_t version) {
    std::vector<ConnectionId> told;
    {
        std::lock_guard lock(mutex);
        // Copied so that the messages go out without the mutex. Otherwise new requests and closing
        // connections would wait for the sending.
        told.assign(subscribers.begin(), subscribers.end());
    }
    // A face that went away meanwhile is no longer a connection; the message then goes
    // nowhere.
    for (ConnectionId connection : told) host.notify(connection, HostProtocol::changed(version));
}

void FaceService::Core::subscribe(const WidgetHost::HostRequest& request) {
    const FaceDevice device = surfaces.device();
    nlohmann::json names = nlohmann::json::array();
    for (SurfaceKind kind : surfaces.surfaces()) names.push_back(surfaceShortName(kind));
    {
        std::lock_guard lock(mutex);
        // Checked under the same lock as the insertion, so no connection can be added after stop()
        // has cleared the set.
        if (stopping) return request.responder.fail("the host is stopping");
        // Done before the version is read for the reply. In the reverse order, a change between
        // the two steps would be neither in the reply nor told to the face. As it is, a change
        // message may arrive ahead of the reply.
        subscribers.insert(request.connection);
    }
    request.responder.reply({{"device",
                              {{"name", device.name},
                               {"scale", device.scale},
                               {"hasDynamicIsland", device.hasDynamicIsland},
                               {"islandCompactHeight", device.islandCompactHeight}}},
                             {"widgetKind", surfaces.widgetKind()},
                             {"surfaces", std::move(names)},
                             {"version", surfaces.version()}});
}

void FaceService::Core::queue(const WidgetHost::HostRequest& request) {
    std::lock_guard lock(mutex);
    if (stopping) return request.responder.fail("the host is stopping");
    // Drawing takes milliseconds; the transport's thread is not held for it.
    jobs.push_back(
        [this, message = request.message, responder = request.responder] { serve(message, responder); });
    wake.notify_one();
}

namespace {

// The pixels per point a request asks for (0: the device's), or why it makes no sense.
Expected<double> scaleIn(const nlohmann::json& message) {
    const auto scale = message.find("scale");
    if (scale == message.end() || scale->is_null()) return 0.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too. Both 0 and 4 are accepted.
    if (!scale->is_number() || !(scale->get<double>() >= 0) || scale->get<double>() > maxScale)
        return Error{"\"scale\" takes pixels per point, up to 4 (0: the device's)"};
    return scale->get<double>();
}

// The surfaces a batch names: known names, each once, and at most every surface there is.
Expected<std::vector<SurfaceKind>> kindsIn(const nlohmann::json& message) {
    const auto names = message.find("surfaces");
    const Error notList{"\"surfaces\" takes a list of surface names, each at most once"};
    if (names == message.end() || !names->is_array()) return notList;
    if (names->empty()) return Error{"\"surfaces\" names no surface"};
    // Tested before the loop, so an oversized list is refused without looking up any name, and the
    // search for repeats stays short.
    if (names->size() > allSurfaceKinds().size())
        return Error{"\"surfaces\" names more than the " + std::to_string(allSurfaceKinds().size()) +
                     " surfaces there are"};
    std::vector<SurfaceKind> kinds;
    for (const nlohmann::json& name : *names) {
        if (!name.is_string()) return notList;
        const Expected<SurfaceKind> kind = surfaceNamed(name.get<std::string>());
        // One unknown name fails the whole batch, whereas a known surface that cannot be drawn
        // only puts an error in its own place in batch().
        if (!kind) return kind.error();
        if (std::find(kinds.begin(), kinds.end(), *kind) != kinds.end())
            return Error{"\"surfaces\" names " + name.get<std::string>() + " twice"};
        kinds.push_back(*kind);
    }
    return kinds;
}

}  // namespace

Expected<nlohmann::json> FaceService::Core::drawn(SurfaceKind kind, Date instant, double scale) {
    Expected<FaceSurface> surface = surfaces.surface(kind, instant, scale);
    if (!surface) return surface.error();
    return nlohmann::json{
        {"surface", surface->info}, {"scale", surface->scale}, {"png", base64Encoded(*surface->png)}};
}

// Each answer of a batch, with the pictures taken out into one text: "pngs", each
// picture's base64 in the order asked, separated by commas (none for a surface that
// shows nothing). One long plain text at the top of the reply is read by the face
// without being lexed.
nlohmann::json FaceService::Core::batch(const std::vector<SurfaceKind>& kinds, Date instant, double scale) {
    nlohmann::json answers = nlohmann::json::array();
    std::string pngs;
    for (SurfaceKind kind : kinds) {
        // The comma is written before the outcome is known, so a failed surface still leaves an
        // empty slot and the nth text belongs to the nth answer. Three surfaces of which the
        // second fails give "A,,C". Base64 has no comma in its alphabet, so splitting is
        // unambiguous.
        if (!answers.empty()) pngs += ',';
        Expected<FaceSurface> surface = surfaces.surface(kind, instant, scale);
        if (!surface) {
            answers.push_back({{"name", surfaceShortName(kind)}, {"error", surface.error().message}});
            continue;
        }
        pngs += base64Encoded(*surface->png);
        answers.push_back({{"surface", surface->info}, {"scale", surface->scale}});
    }
    return {{"surfaces", std::move(answers)}, {"pngs", std::move(pngs)}};
}

void FaceService::Core::serve(const nlohmann::json& message, const Responder& responder) {
    // Counts each request that reaches the worker, including those that fail below.
    ++answered;
    const std::optional<Date> instant = instantIn(message, surfaces.now());
    if (!instant) return responder.fail("\"at\" takes an instant in seconds since 1970");
    const std::string type = message.value("type", std::string());
    // State is answered before the scale is looked at, so a bad "scale" does not matter to a state
    // request.
    if (type == HostProtocol::Type::state) {
        Expected<nlohmann::json> state = surfaces.state(*instant);
        if (!state) return responder.fail(state.error().message);
        return responder.reply(std::move(*state));
    }
    const Expected<double> scale = scaleIn(message);
    if (!scale) return responder.fail(scale.error().message);
    if (type == HostProtocol::Type::surfaces) {
        const Expected<std::vector<SurfaceKind>> kinds = kindsIn(message);
        if (!kinds) return responder.fail(kinds.error().message);
        // In the order asked; a surface that shows nothing says why in its place.
        return responder.reply(batch(*kinds, *instant, *scale));
    }
    const Expected<SurfaceKind> kind = surfaceNamed(message.value("surface", std::string()));
    if (!kind) return responder.fail(kind.error().message);
    Expected<nlohmann::json> answer = drawn(*kind, *instant, *scale);
    if (!answer) return responder.fail(answer.error().message);
    responder.reply(std::move(*answer));
}

// Runs on the worker thread until stop(). The mutex is held while the flag and queue are looked at
// and released around each job, so requests can be queued while one is drawn.
void FaceService::Core::work() {
    // Linux allows thread names of at most 15 characters and refuses longer ones.
    pthread_setname_np(pthread_self(), "faceworker");
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Tested before the queue, so after stop() the jobs still waiting are not run.
        if (stopping) break;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    // The Responders of jobs never run tell their askers so as they go.
    std::deque<std::function<void()>> dropped = std::move(jobs);
    // The dropped jobs are destroyed when the function returns, after this unlock, so their
    // responders send their failures without the mutex held.
    lock.unlock();
}
