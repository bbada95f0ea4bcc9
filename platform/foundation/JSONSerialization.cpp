/*
 * Turns JSON text into values and back, with a limit on nesting when reading and a choice of
 * strictness when writing. Parsing feeds the library's reader events to a builder that keeps a
 * stack of open containers and fills the caller's root value in place; the builder's flags then
 * tell which kind of failure stopped it. The write functions repair what JSON cannot carry, while
 * encode searches for such numbers first and reports them by path.
 */
#include "platform/foundation/JSON.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

// The path of the first number JSON cannot carry, or none when every number is finite.
std::optional<std::string> firstNonFiniteNumber(const JSON& value, const std::string& path) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return path.empty() ? "value" : path;
    if (value.is_object()) {
        // The path grows on the way down: "items" at the root, then "[2]", then ".rate" gives
        // "items[2].rate". A bad number at the root has no path and is called "value".
        for (const auto& [key, member] : value.items())
            if (auto found = firstNonFiniteNumber(member, path.empty() ? key : path + "." + key))
                return found;
    } else if (value.is_array()) {
        std::size_t index = 0;
        for (const auto& element : value) {
            if (auto found = firstNonFiniteNumber(element, path + "[" + std::to_string(index) + "]"))
                return found;
            ++index;
        }
    }
    return std::nullopt;
}

// Builds the value from the reader's events, refusing to open a container deeper
// than the limit. Returning false from an event stops the reader at once, so a
// document of 100 000 nested arrays stops at level 513, and the partial value that
// is dropped stays shallow. Nothing here recurses.
class DepthLimitedBuilder final : public nlohmann::json_sax<JSON> {
public:
    explicit DepthLimitedBuilder(JSON& root) : m_root(root) {}

    bool tooDeep() const { return m_tooDeep; }
    const std::string& parseError() const { return m_parseError; }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(JSON::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(JSON::object()); }
    bool key(string_t& value) override {
        m_key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSON::array()); }
    bool end_array() override { return close(); }

    // The message is kept for parse to report, and returning false makes the reader give up
    // instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        m_parseError = error.what();
        return false;
    }

private:
    // Places a value in the open container, or as the root when none is open, and
    // returns where it now lives.
    JSON* place(JSON&& value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        JSON& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key finds its existing slot and overwrites it, so the last value wins. The
        // slot is taken before any nested object starts, so inner keys may replace m_key without
        // harm.
        JSON& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }
    bool add(JSON&& value) {
        place(std::move(value));
        return true;
    }
    bool open(JSON&& container) {
        // Checked before the container is placed: with 512 already open, the next one is refused
        // and never joins the value.
        if (m_open.size() >= static_cast<std::size_t>(JSONSerialization::maximumDepth)) {
            m_tooDeep = true;
            return false;
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    JSON& m_root;
    // The containers still open, outermost first, as pointers into the tree under m_root. They
    // stay valid because only the innermost one receives elements; a parent's storage can move
    // only after its child has been closed and popped.
    std::vector<JSON*> m_open;
    std::string m_key;
    bool m_tooDeep = false;
    std::string m_parseError;
};

}  // namespace

Expected<JSON> JSONSerialization::parse(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Error{"The text is empty: it holds no JSON value."};

    JSON value;
    DepthLimitedBuilder builder(value);
    bool complete = false;
    try {
        complete = JSON::sax_parse(text.begin(), text.end(), &builder);
    } catch (const JSON::exception& error) {
        return Error{std::string("The text is not valid JSON: ") + error.what()};
    }
    // This test comes before the one on complete: stopping for depth also makes sax_parse return
    // false, but leaves parseError empty, so the message would lack its reason.
    if (builder.tooDeep())
        return Error{"The JSON text nests deeper than " + std::to_string(maximumDepth) + " levels."};
    if (!complete) return Error{"The text is not valid JSON: " + builder.parseError()};
    return value;
}

std::string JSONSerialization::write(const JSON& value, int indent) {
    return value.dump(indent, ' ', false, JSON::error_handler_t::replace);
}

std::string JSONSerialization::write(const OrderedJSON& value, int indent) {
    return value.dump(indent, ' ', false, OrderedJSON::error_handler_t::replace);
}

Expected<std::string> JSONSerialization::encode(const JSON& value) {
    // This has to run before dump, which would write null for NaN or infinity without any error.
    if (auto path = firstNonFiniteNumber(value, {})) return Error{*path + " is not a finite number"};
    try {
        // Called without an error handler, dump is strict and throws on invalid UTF-8, unlike in
        // write, where such bytes are replaced.
        return value.dump();
    } catch (const JSON::exception&) {
        return Error{"the value holds text that is not valid UTF-8"};
    }
}
