#pragma once

#include "platform/foundation/Expected.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// A JSON value. Numbers keep their kind: 30 is an integer, 30.0 and 12.5 are floating point.
using JSON = nlohmann::json;
// A JSON value whose object keys keep the order they were added in, for output meant for people.
using OrderedJSON = nlohmann::ordered_json;

// Reads and writes JSON text.
class JSONSerialization {
public:
    // Values nested deeper than this are refused. Real documents nest a few levels;
    // the limit keeps hostile input from exhausting the stack of whoever walks the value.
    static constexpr int maximumDepth = 512;

    // Parses one JSON value, with nothing but whitespace around it. Fails with a
    // message for empty input, text that is not JSON, and values nested too deep.
    static Expected<JSON> parse(std::string_view text);

    // Writes UTF-8 JSON text: compact by default, or indented by `indent` spaces.
    // Invalid UTF-8 inside strings is written as U+FFFD rather than failing.
    static std::string write(const JSON& value, int indent = -1);
    static std::string write(const OrderedJSON& value, int indent = -1);

    // Writes compact JSON text for another program to read, failing instead of
    // changing the value: JSON has no NaN or infinity (the writer above would put
    // null there), and text must be valid UTF-8. The message names the first bad
    // value by its path ("percent", "items[2].rate").
    static Expected<std::string> encode(const JSON& value);
};
