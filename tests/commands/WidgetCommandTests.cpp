/*
 * Checks that a WidgetCommand and its text stand for each other in lookup, coding and hashing.
 * Lookup compares the whole text, so another case, a space or a newline makes it unknown.
 */
#include "shared/WidgetCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WidgetCommand, MatchesItsTextExactly) {
    EXPECT_EQ(fromRawValue<WidgetCommand>("toggle"), WidgetCommand::toggle);
    EXPECT_EQ(fromRawValue<WidgetCommand>("previous"), WidgetCommand::previous);
    EXPECT_EQ(fromRawValue<WidgetCommand>("next"), WidgetCommand::next);
    for (const char* text : {"Next", "NEXT", "", "toggle ", " toggle", "pause", "next\n"})
        EXPECT_EQ(fromRawValue<WidgetCommand>(text), std::nullopt) << '"' << text << '"';
    // A text with an embedded NUL is not "next" either.
    EXPECT_EQ(fromRawValue<WidgetCommand>(std::string_view("next\0x", 6)), std::nullopt);
}

TEST(WidgetCommand, CodesAsItsTextAndRefusesOtherWords) {
    // Runs over the full list, so a command added there is checked for its round trip too.
    for (const WidgetCommand command : allWidgetCommands) {
        EXPECT_EQ(encode(command), std::string(rawValue(command)));
        const Expected<WidgetCommand> decoded = decodeWidgetCommand(encode(command));
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(*decoded, command);
    }
    EXPECT_EQ(*decodeWidgetCommand("previous"), WidgetCommand::previous);
    EXPECT_FALSE(decodeWidgetCommand("pause").hasValue());
    EXPECT_FALSE(decodeWidgetCommand(1).hasValue());
}

TEST(WidgetCommand, HashesLikeItsText) {
    EXPECT_EQ(std::hash<WidgetCommand>{}(WidgetCommand::toggle), std::hash<std::string>{}("toggle"));
    EXPECT_EQ(std::hash<WidgetCommand>{}(WidgetCommand::next), std::hash<std::string>{}("next"));
}

}  // namespace
