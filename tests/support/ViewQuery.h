#pragma once

#include "platform/ui/View.h"
#include "platform/ui/ViewDump.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Finding nodes in a view description, for tests.
//
//     auto button = query(tree).onlyNode(hasIntentCommand("next"));
//     EXPECT_EQ(button.modifier("buttonStyle")["style"], "plain");
//     EXPECT_EQ(query(tree).allNodes(hasKind("Image")).size(), 3u);
//
// A query works on the tree's dump (ViewDump.h), so it sees the same nodes, values and
// modifier order as the dump shows, with geometry and environment readers already
// evaluated. Matchers describe themselves, and a look-up that does not find what it
// was asked for reports what was looked for and what was found, with the dump of the
// node it searched: the look-up fails the running test (or goes to the handler a test
// sets, to look at the report itself).

// A test on one node of a dump (an object with a "kind"), with a description of what it
// looks for ("a Text reading \"直播\"").
struct ViewMatcher {
    std::string description;
    std::function<bool(const nlohmann::json& node)> matches;
};

ViewMatcher hasKind(std::string kind);              // "Text", "Image", "Button", "VStack", ...
ViewMatcher hasText(std::string text);              // a Text whose verbatim string or localized key is text
ViewMatcher hasSystemName(std::string name);        // a symbol Image
ViewMatcher hasIntentCommand(std::string command);  // a Button whose intent's parameters hold this command
ViewMatcher hasIntentType(std::string typeName);    // a Button whose intent is of this type
ViewMatcher hasModifier(std::string modifierKind);  // a node with a modifier of this kind
ViewMatcher hasDescendant(ViewMatcher matcher);     // some node below this one matches
ViewMatcher operator&&(ViewMatcher a, ViewMatcher b);
ViewMatcher operator||(ViewMatcher a, ViewMatcher b);
ViewMatcher operator!(ViewMatcher a);

// One node of a dump, or the outcome of a look-up that found none (or too many).
class NodeQuery {
public:
    explicit NodeQuery(nlohmann::json root);

    // Whether the look-up that made this found its node; if not, failure() says why.
    bool found() const { return m_node != nullptr; }
    const std::string& failure() const { return m_failure; }

    // The node's dump; null for a failed look-up.
    const nlohmann::json& node() const;
    nlohmann::json operator[](std::string_view key) const;
    std::string kind() const;

    // Nodes at or below this one, in document order: the node, the views its modifiers
    // carry (innermost modifier first), then its children, label or reader content.
    std::vector<NodeQuery> allNodes(const ViewMatcher& matcher) const;
    // The one node that matches; reports a failure when there is none or more than one.
    NodeQuery onlyNode(const ViewMatcher& matcher) const;
    // The first matching node in document order; reports a failure when there is none.
    NodeQuery firstNode(const ViewMatcher& matcher) const;

    // Modifiers wrapping this node, innermost first.
    std::vector<std::string> modifierKinds() const;
    std::vector<nlohmann::json> modifiers(std::string_view kind) const;
    // The innermost modifier of this kind, or null when the node has none.
    nlohmann::json modifier(std::string_view kind) const;
    // The view carried by the innermost modifier of this kind (background, overlay,
    // containerBackground); reports a failure when there is none.
    NodeQuery modifierContent(std::string_view kind) const;

    // A stack's or group's children, a button's label, or a reader's content.
    std::vector<NodeQuery> children() const;
    // One of children(); reports a failure when there is no such child.
    NodeQuery child(std::size_t index) const;

    // The node's dump, indented, for messages.
    std::string describe() const;

private:
    NodeQuery(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node);
    static NodeQuery failed(std::string failure);

    std::shared_ptr<const nlohmann::json> m_root;
    const nlohmann::json* m_node = nullptr;
    std::string m_failure;
};

NodeQuery query(const View& view, const ViewDumpOptions& options = {});

// Where failed look-ups are reported. Without a handler (or after an empty one is set)
// each fails the running test.
using ViewQueryFailureHandler = std::function<void(const std::string& message)>;
void setViewQueryFailureHandler(ViewQueryFailureHandler handler);

// Failed expectations on a queried node print its dump.
inline void PrintTo(const NodeQuery& node, std::ostream* os) {
    *os << node.describe();
}
