/*
 * Checks URLs in both directions: components are encoded into text, and text is parsed back into
 * decoded parts. The link test runs the full circle from an id to a URL and back to the same query
 * item. The others cover what is refused, file paths, and appending a path component.
 */
#include "platform/foundation/URL.h"
#include "platform/foundation/URLComponents.h"

#include <gtest/gtest.h>

namespace {

// Without an id, queryItems stays unset, so the link has no question mark. Returns nullopt when
// the components do not form a URL.
std::optional<std::string> playerLink(std::optional<std::string> id) {
    URLComponents components;
    components.scheme = "tovana";
    components.host = "player";
    if (id) components.queryItems = std::vector<URLQueryItem>{{"id", *id}};
    const auto url = components.url();
    if (!url) return std::nullopt;
    return url->absoluteString();
}

TEST(URLTests, ComponentsEncodeQueryValuesSoTheyReadBack) {
    struct Case {
        std::optional<std::string> id;
        std::string link;
    };
    // In a&b=c+d#e the marks become %26, %3D, %2B and %23, because left bare they could split the
    // value, read as a space or start the fragment. The characters / ? : @ may stand in a query
    // and stay as they are.
    const Case cases[] = {
        {std::nullopt, "tovana://player"},
        {"ep42", "tovana://player?id=ep42"},
        {"ep 42", "tovana://player?id=ep%2042"},
        {"a&b=c+d#e", "tovana://player?id=a%26b%3Dc%2Bd%23e"},
        {"集/1?x:y@z", "tovana://player?id=%E9%9B%86/1?x:y@z"},
        {"100%", "tovana://player?id=100%25"},
    };
    for (const auto& c : cases) {
        const auto link = playerLink(c.id);
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(*link, c.link);

        const auto parsed = URL::string(*link);
        ASSERT_TRUE(parsed) << *link;
        EXPECT_EQ(parsed->scheme(), "tovana");
        EXPECT_EQ(parsed->host(), "player");
        const auto components = URLComponents::fromURL(*parsed);
        ASSERT_TRUE(components);
        if (c.id) {
            ASSERT_TRUE(components->queryItems);
            ASSERT_EQ(components->queryItems->size(), 1u);
            EXPECT_EQ((*components->queryItems)[0], (URLQueryItem{"id", c.id}));
        } else {
            // A link without a query must read back as no list at all, not as an empty one.
            EXPECT_FALSE(components->queryItems);
        }
    }
}

TEST(URLTests, ComponentsRefuseWhatCannotBeAURL) {
    URLComponents noScheme;
    noScheme.host = "player";
    EXPECT_FALSE(noScheme.url());

    URLComponents badScheme;
    badScheme.scheme = "1x";
    EXPECT_FALSE(badScheme.url());

    URLComponents relativePathAfterHost;
    relativePathAfterHost.scheme = "tovana";
    relativePathAfterHost.host = "player";
    // After a host, a path has to start with a slash; joined as it is, this one would run into the
    // host as playerx.
    relativePathAfterHost.path = "x";
    EXPECT_FALSE(relativePathAfterHost.url());
}

TEST(URLTests, ParsesOnlyAbsoluteWellFormedText) {
    for (const char* good : {"tovana://player", "file:///tmp/a%20b", "mailto:x@y", "http://h:80/p?q#f"})
        EXPECT_TRUE(URL::string(good)) << good;
    // Among these are a missing scheme, a bare space, percent signs without two hex digits, a
    // second # and a raw byte outside ASCII.
    for (const char* bad : {"", "player", "://x", "tovana://pl ayer", "a:%zz", "a:%4", "a:x#y#z", "a:\xE9"})
        EXPECT_FALSE(URL::string(bad)) << bad;

    const auto url = URL::string("http://me@h.example:80/a%20b/?q=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "h.example");
    // path() gives decoded text: %20 in the URL comes back as a space.
    EXPECT_EQ(url->path(), "/a b");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "f");
}

TEST(URLTests, FileURLsKeepPathsThroughEncoding) {
    const URL folder = URL::fileURL("/tmp/group containers/g#1");
    // The # in the folder name must become %23, or the rest of the path would be read as a
    // fragment.
    EXPECT_EQ(folder.absoluteString(), "file:///tmp/group%20containers/g%231");
    EXPECT_TRUE(folder.isFileURL());
    EXPECT_EQ(folder.path(), "/tmp/group containers/g#1");

    const URL file = folder.appendingPathComponent("widget_state.json");
    EXPECT_EQ(file.path(), "/tmp/group containers/g#1/widget_state.json");
    EXPECT_EQ(URL::fileURL("/tmp/c/").appendingPathComponent("a?b").path(), "/tmp/c/a?b");
    // Dot segments are kept as written; appending does not resolve them.
    EXPECT_EQ(folder.appendingPathComponent("../x").path(), "/tmp/group containers/g#1/../x");
    EXPECT_TRUE(URL::fileURL("relative").path().starts_with("/"));
}

TEST(URLTests, AppendingKeepsQueryBehindThePath) {
    const auto url = URL::string("tovana://player?id=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->appendingPathComponent("x").absoluteString(), "tovana://player/x?id=1");
}

}  // namespace
