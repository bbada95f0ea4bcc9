/*
 * Checks the names that are shared: the link that opens the player, the two file paths in the
 * container, and the container lookup itself. Links are built and then parsed again, so both the
 * exact text and the identifier that comes out are compared. The lookup is steered through
 * overrides on the common file manager.
 */
#include "shared/WidgetShared.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/URLComponents.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(WidgetSharedTests, PlayerLinkCarriesTheIdentifier) {
    struct Case {
        std::string id;
        std::string link;
    };
    // Characters with a meaning in a query must be escaped: an unescaped & would end the value
    // early, and many readers take + for a space.
    const Case cases[] = {
        {"", "tovana://player"},
        {"ep42", "tovana://player?id=ep42"},
        {"ep 42", "tovana://player?id=ep%2042"},
        {"a&b=c+d#e", "tovana://player?id=a%26b%3Dc%2Bd%23e"},
    };
    for (const auto& c : cases) {
        const URL url = WidgetShared::playerURL(c.id);
        EXPECT_EQ(url.absoluteString(), c.link);
        const auto components = URLComponents::fromURL(url);
        ASSERT_TRUE(components);
        const auto items = components->queryItems.value_or(std::vector<URLQueryItem>{});
        if (c.id.empty()) {
            // With no identifier the link has no query at all, which is different from a query
            // with an empty list.
            EXPECT_FALSE(components->queryItems);
        } else {
            ASSERT_EQ(items.size(), 1u);
            // Parsing undoes the escapes, so the original identifier comes back.
            EXPECT_EQ(items[0], (URLQueryItem{"id", c.id}));
        }
    }
}

TEST(WidgetSharedTests, FileURLsEndInTheSharedNames) {
    const URL container = URL::fileURL("/tmp/containers/group.app.tovana.shared");
    EXPECT_EQ(WidgetShared::stateURL(container).path(),
              "/tmp/containers/group.app.tovana.shared/widget_state.json");
    EXPECT_EQ(WidgetShared::artURL(container).path(),
              "/tmp/containers/group.app.tovana.shared/widget_art.jpg");
    EXPECT_TRUE(WidgetShared::appGroup.starts_with("group."));
}

TEST(WidgetSharedTests, ContainerIsNoneUntilTheGroupFolderExists) {
    FileManager& files = FileManager::defaultManager();
    const auto missing = std::filesystem::temp_directory_path() / "tovana-no-such-container";
    // An override alone is not enough; the folder it names must exist for a URL to come back.
    files.overrideContainer(WidgetShared::appGroup, URL::fileURL(missing.string()));
    EXPECT_FALSE(WidgetShared::containerURL());

    files.overrideContainer(WidgetShared::appGroup,
                            URL::fileURL(std::filesystem::temp_directory_path().string()));
    EXPECT_TRUE(WidgetShared::containerURL());
    // The manager is shared by the whole process, so the override is taken away again for later
    // tests.
    files.overrideContainer(WidgetShared::appGroup, std::nullopt);
}

}  // namespace
