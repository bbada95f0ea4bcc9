/*
 * Checks what the provider hands over for a given container: the decoded state, the picture it
 * names, and the timeline around them. Tests write widget_state.json and artwork through the
 * fixture, call the provider, and mostly compare the entry with a state decoded from the same JSON
 * text, so a difference points to the provider's handling of files and artwork. The placeholder
 * and the empty state are checked against fixed texts instead.
 */
#include "widget/TovanaProvider.h"

#include "tests/provider/ProviderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// ART is a marker that stateNaming swaps for an artwork name; the search is case-sensitive, so the
// lower-case key before it is not hit.
constexpr const char* validState =
    R"({"id": "ep42", "title": "第 12 集", "podcast": "播客", "time": "3:00 / 9:00", "percent": 33,
        "hasProgress": true, "playing": false, "empty": false, "dark": true, "art": "ART"})";

std::string stateNaming(const std::string& art) {
    std::string text = validState;
    text.replace(text.find("ART"), 3, art);
    return text;
}

WidgetState decodedState(const std::string& art) {
    WidgetState state = *WidgetState::decode(JSON::parse(stateNaming(art)));
    return state;
}

class TovanaProviderTests : public ProviderFixture {
protected:
    // Asks for a snapshot and checks that the completion ran exactly once.
    TovanaEntry snapshot() const {
        int calls = 0;
        std::optional<TovanaEntry> result;
        // The lambda writes to locals by reference and they are read right after the call, so the
        // completion has to run before getSnapshot returns.
        TovanaProvider().getSnapshot({}, [&](TovanaEntry entry) {
            ++calls;
            result = std::move(entry);
        });
        EXPECT_EQ(calls, 1);
        // With a default entry to return, a completion that never ran shows as a failed count
        // instead of a read of an empty optional.
        return result.value_or(TovanaEntry{});
    }
};

TEST_F(TovanaProviderTests, FallsBackAsTheFailureTableSays) {
    struct Case {
        const char* situation;
        std::function<void(const fs::path& container)> prepare;
        WidgetState expected;
        bool image;
    };
    const WidgetState empty = TovanaProvider::emptyState();
    // Unusable artwork costs only the artwork: the other decoded fields stay and art becomes
    // empty, as if the file had named none.
    WidgetState noArt = decodedState("");
    // Rows run from no state file to a complete one. A folder called widget_state.json makes
    // reading fail, and an empty object is valid JSON, so it gives the plain defaults, not the
    // empty state's texts.
    const Case cases[] = {
        {"state file missing", [](const fs::path&) {}, empty, false},
        {"state file unreadable", [](const fs::path& c) { fs::create_directory(c / "widget_state.json"); },
         empty, false},
        {"state file empty", [](const fs::path& c) { write(c / "widget_state.json", ""); }, empty, false},
        {"state file not JSON", [](const fs::path& c) { write(c / "widget_state.json", "{\"title\":"); },
         empty, false},
        {"top-level array", [](const fs::path& c) { write(c / "widget_state.json", "[{\"title\": \"x\"}]"); },
         empty, false},
        {"empty object decodes to defaults", [](const fs::path& c) { write(c / "widget_state.json", "{}"); },
         WidgetState{}, false},
        {"art empty", [](const fs::path& c) { write(c / "widget_state.json", stateNaming("")); }, noArt,
         false},
        {"artwork missing", [](const fs::path& c) { write(c / "widget_state.json", stateNaming("a.png")); },
         noArt, false},
        {"artwork zero bytes",
         [](const fs::path& c) {
             write(c / "widget_state.json", stateNaming("a.png"));
             write(c / "a.png", "");
         },
         noArt, false},
        {"artwork is text",
         [](const fs::path& c) {
             write(c / "widget_state.json", stateNaming("a.png"));
             write(c / "a.png", "not an image");
         },
         noArt, false},
        {"artwork decodes",
         [](const fs::path& c) {
             write(c / "widget_state.json", stateNaming("cover art.png"));
             write(c / "cover art.png", tinyPNG);
         },
         decodedState("cover art.png"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // The folder is recreated at the same path, so the override from SetUp still holds and no
        // file from the previous row is left.
        fs::remove_all(container);
        fs::create_directory(container);
        c.prepare(container);

        const TovanaEntry entry = snapshot();
        EXPECT_EQ(entry.state, c.expected);
        EXPECT_EQ(entry.art != nullptr, c.image);
        // The name and the picture go together: art is non-empty exactly when an image was loaded.
        EXPECT_EQ(entry.art != nullptr, !entry.state.art.empty());
        if (entry.art) {
            EXPECT_EQ(entry.art->pixelWidth(), 3);
            EXPECT_EQ(entry.art->pixelHeight(), 2);
        }
    }
}

TEST_F(TovanaProviderTests, WithoutAContainerBothRequestsGiveTheEmptyState) {
    useContainer(root / "no-such-folder");
    const TovanaEntry entry = snapshot();
    EXPECT_EQ(entry.state, TovanaProvider::emptyState());
    EXPECT_FALSE(entry.art);

    std::optional<Timeline<TovanaEntry>> timeline;
    TovanaProvider().getTimeline({}, [&](Timeline<TovanaEntry> t) { timeline = std::move(t); });
    ASSERT_TRUE(timeline);
    ASSERT_EQ(timeline->entries.size(), 1u);
    EXPECT_EQ(timeline->entries[0].state, TovanaProvider::emptyState());
}

TEST_F(TovanaProviderTests, EmptyStateIsTheDefaultsWithTheEmptyTexts) {
    WidgetState expected;
    expected.title = "挑一集开始听";
    expected.podcast = "上次听到哪一集，会出现在这里";
    ::unsetenv("LANGUAGE");
    // The texts depend on the language, so emptyState is called only after LANGUAGE is unset.
    EXPECT_EQ(TovanaProvider::emptyState(), expected);
}

TEST_F(TovanaProviderTests, TimelineHoldsOneFreshEntryWithPolicyNever) {
    write(container / "widget_state.json", stateNaming("a.png"));
    write(container / "a.png", tinyPNG);
    const Date before = Date::now();
    int calls = 0;
    std::optional<Timeline<TovanaEntry>> timeline;
    TovanaProvider().getTimeline({WidgetFamily::systemLarge, true, {364, 382}}, [&](Timeline<TovanaEntry> t) {
        ++calls;
        timeline = std::move(t);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->policy, TimelineReloadPolicy::never);
    ASSERT_EQ(timeline->entries.size(), 1u);
    EXPECT_EQ(timeline->entries[0].state, decodedState("a.png"));
    EXPECT_TRUE(timeline->entries[0].art);
    EXPECT_GE(timeline->entries[0].date, before);

    // Nothing is kept: the next timeline reads the rewritten file.
    write(container / "widget_state.json", stateNaming(""));
    TovanaProvider().getTimeline({}, [&](Timeline<TovanaEntry> t) { timeline = std::move(t); });
    EXPECT_EQ(timeline->entries[0].state, decodedState(""));
}

TEST_F(TovanaProviderTests, PlaceholderShowsThePreviewWithoutReadingFiles) {
    write(container / "widget_state.json", stateNaming("a.png"));
    write(container / "a.png", tinyPNG);
    ::unsetenv("LANGUAGE");
    // The files hold another title and 33 percent, so a preview that read them would fail below.
    // The expected 28 fits the shown time: 12:34 of 45:00 is 754 of 2700 seconds, or 27.9 percent.
    const TovanaEntry entry = TovanaProvider().placeholder({});
    EXPECT_EQ(entry.state.title, "Tovana · 继续收听");
    EXPECT_EQ(entry.state.podcast, "上次听到哪一集，会出现在这里");
    EXPECT_EQ(entry.state.time, "12:34 / 45:00");
    EXPECT_EQ(entry.state.percent, 28);
    EXPECT_TRUE(entry.state.playing);
    EXPECT_TRUE(entry.state.hasProgress);
    EXPECT_FALSE(entry.state.empty);
    EXPECT_FALSE(entry.state.live || entry.state.dark);
    EXPECT_TRUE(entry.state.id.empty() && entry.state.art.empty());
    EXPECT_FALSE(entry.art);
}

TEST_F(TovanaProviderTests, ArtworkNamesThatLeaveTheContainerGiveNoImage) {
    write(root / "outside.png", tinyPNG);
    // The folder has to exist for sub/../inside.png to name a real file; its refusal then comes
    // from the name, not from a missing target.
    fs::create_directory(container / "sub");
    write(container / "inside.png", tinyPNG);
    fs::create_symlink(root / "outside.png", container / "escape.png");
    fs::create_symlink(root, container / "up");
    // The same path that is refused as an artwork name is accepted as a link target, because it is
    // relative and ends inside the container.
    fs::create_symlink("sub/../inside.png", container / "alias.png");
    // Links are resolved from the container's descriptor, never by its path, so even an
    // absolute link naming a file inside counts as leading out.
    fs::create_symlink(container / "inside.png", container / "absolute.png");

    struct Case {
        std::string name;
        bool image;
    };
    const Case cases[] = {
        {"../outside.png", false},    {(root / "outside.png").string(), false},
        {"escape.png", false},        {"up/outside.png", false},
        {"sub/../inside.png", false}, {std::string("inside.png\\u0000x"), false},
        {"absolute.png", false},      {"alias.png", true},
        {"inside.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(container / "widget_state.json", stateNaming(c.name));
        const TovanaEntry entry = snapshot();
        EXPECT_EQ(entry.art != nullptr, c.image);
        EXPECT_EQ(entry.state.art.empty(), !c.image);
        EXPECT_EQ(entry.state.title, "第 12 集");
    }
}

}  // namespace
