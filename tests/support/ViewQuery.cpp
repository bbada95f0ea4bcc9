/*
 * Searches a view's JSON dump for nodes and reports failed look-ups to a handler, or to GoogleTest
 * when none is set. Matchers pair a description with a test on one node, and the queries apply
 * them in a depth-first walk. Each query made from a found node holds a pointer into the dump and
 * shares ownership of its root, so it can outlive the query it came from. A failed look-up reports
 * once and returns a query without a node, which later look-ups pass on silently.
 */
#include "tests/support/ViewQuery.h"

#include <gtest/gtest.h>

#include <mutex>

using nlohmann::json;

namespace {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Starts out empty. The reference leads to shared state, so callers hold handlerMutex() while they
// use it.
ViewQueryFailureHandler& failureHandler() {
    static ViewQueryFailureHandler handler;
    return handler;
}

void report(const std::string& message) {
    // The handler is copied under the lock and called after its release, so a handler can itself
    // call setViewQueryFailureHandler without blocking on the mutex.
    ViewQueryFailureHandler handler;
    {
        const std::lock_guard lock(handlerMutex());
        handler = failureHandler();
    }
    if (handler) {
        handler(message);
    } else {
        ADD_FAILURE() << message;
    }
}

// Writing the text as a JSON string also escapes quotes and line breaks within it, so a message
// shows where the text begins and ends.
std::string inQuotes(const std::string& text) {
    return json(text).dump();
}

// A missing key, a value that is no string and an empty string all give an empty string. Callers
// that must tell them apart also check contains().
std::string stringAt(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only the presence of the key counts; its value is not checked. Entries that fail this test are
// passed over by the walks below.
bool isNode(const json& value) {
    return value.is_object() && value.contains("kind");
}

// The nodes directly inside one node, in document order: the views its modifiers
// carry, innermost first, then its children, its label or its reader content.
std::vector<const json*> nodesInside(const json& node) {
    // The order here sets the order of search results: a node with a modifier's view M, children A
    // and B and a label L gives M, A, B, L. The pointers refer into the given JSON, which must
    // outlive them and stay unchanged.
    std::vector<const json*> inside;
    if (const auto modifiers = node.find("modifiers"); modifiers != node.end() && modifiers->is_array()) {
        for (const json& modifier : *modifiers) {
            if (const auto content = modifier.find("content"); content != modifier.end() && isNode(*content))
                inside.push_back(&*content);
        }
    }
    if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
        for (const json& child : *children)
            if (isNode(child)) inside.push_back(&child);
    }
    for (const char* key : {"label", "content"}) {
        if (const auto value = node.find(key); value != node.end() && isNode(*value))
            inside.push_back(&*value);
    }
    return inside;
}

// Children in the narrower sense: what the node lays out, without the modifiers' views.
std::vector<const json*> childrenOf(const json& node) {
    std::vector<const json*> children;
    if (const auto list = node.find("children"); list != node.end() && list->is_array()) {
        for (const json& child : *list)
            if (isNode(child)) children.push_back(&child);
    }
    for (const char* key : {"label", "content"}) {
        if (const auto value = node.find(key); value != node.end() && isNode(*value))
            children.push_back(&*value);
    }
    return children;
}

// Adds the node before what lies inside it, and goes on into a node that matched. A VStack within
// a VStack therefore gives two results for that kind, the outer one first.
void collect(const json& node, const ViewMatcher& matcher, std::vector<const json*>& found) {
    if (matcher.matches(node)) found.push_back(&node);
    for (const json* inside : nodesInside(node)) collect(*inside, matcher, found);
}

// The starting node itself is not tested, only what lies inside it at any depth, including views
// carried by modifiers.
bool anyBelow(const json& node, const ViewMatcher& matcher) {
    for (const json* inside : nodesInside(node)) {
        if (matcher.matches(*inside) || anyBelow(*inside, matcher)) return true;
    }
    return false;
}

// Gives node() something that lives long enough to return by reference when a query has no node.
const json& nullJSON() {
    static const json null;
    return null;
}

}  // namespace

// ---------------------------------------------------------------------------
// Matchers

ViewMatcher hasKind(std::string kind) {
    // The lambda keeps its own copy of the string, so a matcher can be stored and used after the
    // call that built it.
    return {"a node of kind " + inQuotes(kind),
            [kind](const json& node) { return stringAt(node, "kind") == kind; }};
}

ViewMatcher hasText(std::string text) {
    return {"a Text reading " + inQuotes(text), [text](const json& node) {
                if (stringAt(node, "kind") != "Text") return false;
                // contains() keeps a search for an empty text from matching a Text that lacks the
                // key, since stringAt gives an empty string for that as well. Either key may
                // match.
                return (node.contains("verbatim") && stringAt(node, "verbatim") == text) ||
                       (node.contains("key") && stringAt(node, "key") == text);
            }};
}

ViewMatcher hasSystemName(std::string name) {
    return {"an Image of the symbol " + inQuotes(name), [name](const json& node) {
                return stringAt(node, "kind") == "Image" && node.contains("systemName") &&
                       stringAt(node, "systemName") == name;
            }};
}

ViewMatcher hasIntentCommand(std::string command) {
    return {"a Button whose intent has the command " + inQuotes(command), [command](const json& node) {
                if (stringAt(node, "kind") != "Button") return false;
                const auto intent = node.find("intent");
                if (intent == node.end() || !intent->is_object()) return false;
                const auto parameters = intent->find("parameters");
                // The contains() check again separates an empty command from an absent one; the
                // intent and its parameters must both be objects to get this far.
                return parameters != intent->end() && parameters->is_object() &&
                       stringAt(*parameters, "command") == command && parameters->contains("command");
            }};
}

ViewMatcher hasIntentType(std::string typeName) {
    return {"a Button whose intent is a " + typeName, [typeName](const json& node) {
                if (stringAt(node, "kind") != "Button") return false;
                const auto intent = node.find("intent");
                return intent != node.end() && intent->is_object() && stringAt(*intent, "type") == typeName;
            }};
}

ViewMatcher hasModifier(std::string modifierKind) {
    return {"a node with a " + inQuotes(modifierKind) + " modifier", [modifierKind](const json& node) {
                const auto modifiers = node.find("modifiers");
                if (modifiers == node.end() || !modifiers->is_array()) return false;
                // One modifier of the kind is enough, wherever it stands in the list.
                for (const json& modifier : *modifiers)
                    if (stringAt(modifier, "kind") == modifierKind) return true;
                return false;
            }};
}

ViewMatcher hasDescendant(ViewMatcher matcher) {
    return {"a node holding " + matcher.description,
            [matcher](const json& node) { return anyBelow(node, matcher); }};
}

ViewMatcher operator&&(ViewMatcher a, ViewMatcher b) {
    // The matchers are combined into a new one and nothing is tested yet. When it runs, the second
    // test is made only if the first holds.
    return {a.description + " and " + b.description,
            [a, b](const json& node) { return a.matches(node) && b.matches(node); }};
}

ViewMatcher operator||(ViewMatcher a, ViewMatcher b) {
    return {a.description + " or " + b.description,
            [a, b](const json& node) { return a.matches(node) || b.matches(node); }};
}

ViewMatcher operator!(ViewMatcher a) {
    return {"not " + a.description, [a](const json& node) { return !a.matches(node); }};
}

// ---------------------------------------------------------------------------
// Queries

NodeQuery::NodeQuery(nlohmann::json root)
    : m_root(std::make_shared<const nlohmann::json>(std::move(root))), m_node(m_root.get()) {}

// The node must lie in the tree that root owns, or both are null, as in a failed query. Sharing
// the root is what keeps the bare pointer valid.
NodeQuery::NodeQuery(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
    : m_root(std::move(root)), m_node(node) {}

// Keeps the message without reporting it; callers report first, and describe() shows it later.
NodeQuery NodeQuery::failed(std::string failure) {
    NodeQuery result(nullptr, nullptr);
    result.m_failure = std::move(failure);
    return result;
}

const nlohmann::json& NodeQuery::node() const {
    return m_node ? *m_node : nullJSON();
}

// Returns a copy, and null for a missing key, a node that is no object or a failed query. A key
// that holds null looks the same as a missing one.
nlohmann::json NodeQuery::operator[](std::string_view key) const {
    if (!m_node || !m_node->is_object()) return nullptr;
    const auto it = m_node->find(key);
    return it != m_node->end() ? *it : nlohmann::json(nullptr);
}

std::string NodeQuery::kind() const {
    return m_node ? stringAt(*m_node, "kind") : std::string();
}

// The query's own node is tested too, so it can be among the results. No match is not a failure
// here: the list is just empty.
std::vector<NodeQuery> NodeQuery::allNodes(const ViewMatcher& matcher) const {
    std::vector<NodeQuery> result;
    if (!m_node) return result;
    std::vector<const nlohmann::json*> found;
    collect(*m_node, matcher, found);
    for (const nlohmann::json* node : found) result.push_back(NodeQuery(m_root, node));
    return result;
}

NodeQuery NodeQuery::onlyNode(const ViewMatcher& matcher) const {
    // A look-up inside a node that was not found passes the first failure on instead
    // of adding a second report about the same cause.
    if (!m_node) return *this;
    std::vector<NodeQuery> found = allNodes(matcher);
    // Both none and several count as failures, and the message gives the number found along with
    // the whole subtree searched.
    if (found.size() == 1) return found.front();
    std::string message = "Looked for exactly one node: " + matcher.description + "; found " +
                          std::to_string(found.size()) + " in:\n" + describe();
    // The report comes before the move, which hands the text over to the failed query.
    report(message);
    return failed(std::move(message));
}

NodeQuery NodeQuery::firstNode(const ViewMatcher& matcher) const {
    if (!m_node) return *this;
    std::vector<NodeQuery> found = allNodes(matcher);
    // The first in walk order: the node itself, then modifier views ahead of children.
    if (!found.empty()) return found.front();
    std::string message = "Looked for " + matcher.description + "; found none in:\n" + describe();
    report(message);
    return failed(std::move(message));
}

std::vector<std::string> NodeQuery::modifierKinds() const {
    std::vector<std::string> kinds;
    // operator[] returns by value; binding the result to a const reference keeps it alive to the
    // end of the function.
    const nlohmann::json& modifiers = (*this)["modifiers"];
    if (modifiers.is_array())
        for (const nlohmann::json& modifier : modifiers) kinds.push_back(stringAt(modifier, "kind"));
    return kinds;
}

std::vector<nlohmann::json> NodeQuery::modifiers(std::string_view kind) const {
    std::vector<nlohmann::json> result;
    const nlohmann::json modifiers = (*this)["modifiers"];
    if (modifiers.is_array())
        for (const nlohmann::json& modifier : modifiers)
            if (stringAt(modifier, "kind") == kind) result.push_back(modifier);
    return result;
}

// Unlike modifierContent, this reports nothing when the kind is absent and gives null instead.
nlohmann::json NodeQuery::modifier(std::string_view kind) const {
    std::vector<nlohmann::json> found = modifiers(kind);
    return found.empty() ? nlohmann::json(nullptr) : found.front();
}

NodeQuery NodeQuery::modifierContent(std::string_view kind) const {
    if (!m_node) return *this;
    if (const auto modifiers = m_node->find("modifiers");
        modifiers != m_node->end() && modifiers->is_array()) {
        for (const nlohmann::json& modifier : *modifiers) {
            // A modifier of the right kind without a node as its content is passed over, so a
            // later one of the same kind can still answer.
            if (stringAt(modifier, "kind") != kind) continue;
            if (const auto content = modifier.find("content"); content != modifier.end() && isNode(*content))
                return NodeQuery(m_root, &*content);
        }
    }
    std::string message =
        "Looked for the content of a " + inQuotes(std::string(kind)) + " modifier on:\n" + describe();
    report(message);
    return failed(std::move(message));
}

std::vector<NodeQuery> NodeQuery::children() const {
    std::vector<NodeQuery> result;
    if (!m_node) return result;
    for (const nlohmann::json* child : childrenOf(*m_node)) result.push_back(NodeQuery(m_root, child));
    return result;
}

NodeQuery NodeQuery::child(std::size_t index) const {
    if (!m_node) return *this;
    std::vector<NodeQuery> all = children();
    // The index runs over the children, then the label, then the content, without the modifiers'
    // views: with two child nodes and a label, index 2 is the label.
    if (index < all.size()) return all[index];
    std::string message = "Looked for child " + std::to_string(index) + " of a node with " +
                          std::to_string(all.size()) + " children:\n" + describe();
    report(message);
    return failed(std::move(message));
}

std::string NodeQuery::describe() const {
    // For a failed query this gives the message of the look-up that failed first, as that query is
    // passed on unchanged.
    return m_node ? m_node->dump(2) : "(no node: " + m_failure + ")";
}

NodeQuery query(const View& view, const ViewDumpOptions& options) {
    return NodeQuery(dumpView(view, options));
}

// Applies to the whole process, not just the calling thread. An empty handler brings back the
// GoogleTest failure.
void setViewQueryFailureHandler(ViewQueryFailureHandler handler) {
    const std::lock_guard lock(handlerMutex());
    failureHandler() = std::move(handler);
}
