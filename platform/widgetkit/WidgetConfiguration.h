#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/DynamicIsland.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/TimelineProvider.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What the host sees of the extension's widgets. A widget's body is a configuration
// of the extension's own types (StaticConfiguration<Provider>, ActivityConfiguration
// <Attributes>); it converts to a WidgetConfiguration, which keeps everything the host
// needs behind plain values and functions, so the host never names those types.

// One timeline entry with the view the configuration's content builder makes of it.
struct AnyTimelineEntry {
    Date date;
    // The content builder applied to (a copy of) the entry.
    std::function<View()> content;
    // The entry's own values, for tools: the entry's debugDump() or JSON form if it has
    // one, else only its date.
    nlohmann::json debugDump;

    // The entry's view as drawn for a family: the content with the environment's
    // widget family set, which the root view reads.
    View view(WidgetFamily family) const { return (content ? content() : View()).widgetFamily(family); }
};

struct AnyTimeline {
    std::vector<AnyTimelineEntry> entries;
    TimelineReloadPolicy policy;
};

// A home-screen widget: StaticConfiguration(kind:provider:content:) with its names and
// families, and its provider's three requests.
class AnyStaticConfiguration {
public:
    using EntryCompletion = std::function<void(AnyTimelineEntry)>;
    using TimelineCompletion = std::function<void(AnyTimeline)>;

    // The families offered when the configuration names none: every family there is.
    static std::vector<WidgetFamily> allFamilies();

    struct Requests {
        std::function<AnyTimelineEntry(const TimelineProviderContext&)> placeholder;
        std::function<void(const TimelineProviderContext&, EntryCompletion)> getSnapshot;
        std::function<void(const TimelineProviderContext&, TimelineCompletion)> getTimeline;
    };

    AnyStaticConfiguration(std::string kind, View displayName, View description,
                           std::vector<WidgetFamily> supportedFamilies, Requests requests);

    // The widget's identity towards the host.
    const std::string& kind() const { return m_kind; }
    // Texts for the gallery, as views (a Text from a localized key) that the host
    // resolves in the extension's string table; empty views when none were given.
    const View& displayName() const { return m_displayName; }
    const View& description() const { return m_description; }
    // The families offered, in the order given.
    const std::vector<WidgetFamily>& supportedFamilies() const { return m_supportedFamilies; }
    bool supports(WidgetFamily family) const;

    // The provider's requests. Each completion is called at most once, however often
    // the provider calls it: a second answer to one request is dropped.
    AnyTimelineEntry placeholder(const TimelineProviderContext& context) const;
    void getSnapshot(const TimelineProviderContext& context, EntryCompletion completion) const;
    void getTimeline(const TimelineProviderContext& context, TimelineCompletion completion) const;

    // The answers a provider gave before returning, as providers that answer
    // synchronously do; none when it had not called its completion by then.
    std::optional<AnyTimelineEntry> snapshot(const TimelineProviderContext& context) const;
    std::optional<AnyTimeline> timeline(const TimelineProviderContext& context) const;

private:
    std::string m_kind;
    View m_displayName;
    View m_description;
    std::vector<WidgetFamily> m_supportedFamilies;
    Requests m_requests;
};

// The views of one state of a Live Activity.
struct ActivityPresentation {
    View lockScreen;  // the lock-screen and banner presentation, with its preferences
    DynamicIsland dynamicIsland;
};

// A Live Activity: ActivityConfiguration(for:content:dynamicIsland:) for one attributes
// type, presented from the records in their keyed JSON form.
class AnyActivityConfiguration {
public:
    using Present = std::function<Expected<ActivityPresentation>(const nlohmann::json& attributes,
                                                                 const nlohmann::json& contentState)>;

    AnyActivityConfiguration(std::string attributesTypeName, Present present)
        : m_attributesTypeName(std::move(attributesTypeName)), m_present(std::move(present)) {}

    // The name of the attributes type: activities started for that type are drawn by
    // this configuration.
    const std::string& attributesTypeName() const { return m_attributesTypeName; }

    // Decodes both records strictly through the attributes type and calls the two
    // builders. A record that does not decode is returned as the decoder's error, and
    // no view is built.
    Expected<ActivityPresentation> present(const nlohmann::json& attributes,
                                           const nlohmann::json& contentState) const {
        return m_present(attributes, contentState);
    }

private:
    std::string m_attributesTypeName;
    Present m_present;
};

// One widget of a bundle as the host sees it.
class WidgetConfiguration {
public:
    WidgetConfiguration(AnyStaticConfiguration configuration)
        : m_content(std::move(configuration)) {}                 // NOLINT
    WidgetConfiguration(AnyActivityConfiguration configuration)  // NOLINT
        : m_content(std::move(configuration)) {}
    // Any configuration of the extension's types: StaticConfiguration, ActivityConfiguration.
    template <class Configuration>
    requires requires(const Configuration& c) { c.erased(); }
    WidgetConfiguration(const Configuration& configuration)  // NOLINT
        : WidgetConfiguration(configuration.erased()) {}

    // The one of the two that this is; null for the other.
    const AnyStaticConfiguration* staticConfiguration() const {
        return std::get_if<AnyStaticConfiguration>(&m_content);
    }
    const AnyActivityConfiguration* activityConfiguration() const {
        return std::get_if<AnyActivityConfiguration>(&m_content);
    }

private:
    std::variant<AnyStaticConfiguration, AnyActivityConfiguration> m_content;
};
