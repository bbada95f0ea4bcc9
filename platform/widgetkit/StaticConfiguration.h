#pragma once

#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/TimelineProvider.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace widgetkit_detail {

// An entry's values for tools: its own debugDump() if it has one, else its JSON form if
// it has one, else only its date.
template <class Entry>
nlohmann::json entryDump(const Entry& entry) {
    if constexpr (requires {
                      { entry.debugDump() } -> std::convertible_to<nlohmann::json>;
                  }) {
        return entry.debugDump();
    } else if constexpr (requires(nlohmann::json & j) { to_json(j, entry); }) {
        return nlohmann::json(entry);
    } else {
        return {{"date", entry.date.iso8601()}};
    }
}

template <class Entry>
AnyTimelineEntry eraseEntry(const Entry& entry, const std::function<View(const Entry&)>& content) {
    return AnyTimelineEntry{entry.date, [entry, content] { return content ? content(entry) : View(); },
                            entryDump(entry)};
}

}  // namespace widgetkit_detail

// StaticConfiguration(kind:provider:content:): a home-screen widget whose timeline
// comes from a provider and whose view the content builder makes, once per entry.
// The modifiers each return a new configuration:
//
//     StaticConfiguration("TovanaContinueListening", TovanaProvider(),
//                         [](const TovanaEntry& entry) { return TovanaWidgetView(entry).body(); })
//         .configurationDisplayName(LocalizedStringKey{"Tovana · 继续收听"})
//         .description(LocalizedStringKey{"..."})
//         .supportedFamilies({WidgetFamily::systemSmall, WidgetFamily::systemMedium});
template <TimelineProvider Provider>
class StaticConfiguration {
public:
    using Entry = typename Provider::Entry;
    using Content = std::function<View(const Entry&)>;

    StaticConfiguration(std::string kind, Provider provider, Content content)
        : m_kind(std::move(kind)),
          m_provider(std::make_shared<const Provider>(std::move(provider))),
          m_content(std::move(content)) {}

    // The name in the widget gallery: a text from a localized key, no table, no comment.
    StaticConfiguration configurationDisplayName(LocalizedStringKey key) const {
        return configurationDisplayName(Text(std::move(key)));
    }
    StaticConfiguration configurationDisplayName(View text) const {
        StaticConfiguration copy = *this;
        copy.m_displayName = std::move(text);
        return copy;
    }
    // The line under the name in the gallery.
    StaticConfiguration description(LocalizedStringKey key) const {
        return description(Text(std::move(key)));
    }
    StaticConfiguration description(View text) const {
        StaticConfiguration copy = *this;
        copy.m_description = std::move(text);
        return copy;
    }
    // The only families offered, in this order.
    StaticConfiguration supportedFamilies(std::vector<WidgetFamily> families) const {
        StaticConfiguration copy = *this;
        copy.m_families = std::move(families);
        return copy;
    }

    const std::string& kind() const { return m_kind; }
    const Provider& provider() const { return *m_provider; }
    View content(const Entry& entry) const { return m_content ? m_content(entry) : View(); }

    // The host's view of this configuration (WidgetConfiguration.h).
    AnyStaticConfiguration erased() const {
        using widgetkit_detail::eraseEntry;
        AnyStaticConfiguration::Requests requests;
        // The requests share one provider. Providers keep nothing between calls, so
        // sharing it between threads that ask at once is safe.
        std::shared_ptr<const Provider> provider = m_provider;
        Content content = m_content;
        requests.placeholder = [provider, content](const TimelineProviderContext& context) {
            return eraseEntry<Entry>(provider->placeholder(context), content);
        };
        requests.getSnapshot = [provider, content](const TimelineProviderContext& context,
                                                   AnyStaticConfiguration::EntryCompletion completion) {
            provider->getSnapshot(context, [content, completion](Entry entry) {
                completion(eraseEntry<Entry>(entry, content));
            });
        };
        requests.getTimeline = [provider, content](const TimelineProviderContext& context,
                                                   AnyStaticConfiguration::TimelineCompletion completion) {
            provider->getTimeline(context, [content, completion](Timeline<Entry> timeline) {
                AnyTimeline erased{{}, timeline.policy};
                for (const Entry& entry : timeline.entries)
                    erased.entries.push_back(eraseEntry<Entry>(entry, content));
                completion(std::move(erased));
            });
        };
        return AnyStaticConfiguration(m_kind, m_displayName, m_description,
                                      m_families ? *m_families : AnyStaticConfiguration::allFamilies(),
                                      std::move(requests));
    }

private:
    std::string m_kind;
    std::shared_ptr<const Provider> m_provider;
    Content m_content;
    View m_displayName;
    View m_description;
    std::optional<std::vector<WidgetFamily>> m_families;
};
