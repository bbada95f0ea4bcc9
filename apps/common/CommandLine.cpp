/*
 * Turns a program's CLI11 table into a parse of argv or into plain descriptions, from which the
 * manual page and the bash completion are written. parseCommandLine decides in a fixed order: a
 * living DescribingCommands takes the table first, then the two hidden requests are looked for,
 * and only then does CLI11 parse. describeCommand serves the first two of these paths. The
 * recorder is reached through one file-wide pointer, so commands need no extra argument to be
 * described.
 */
#include "apps/common/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#ifndef TOVANA_VERSION
#define TOVANA_VERSION "0"
#endif

namespace {

// The innermost living recorder, or null when none lives; the outer ones hang behind it through
// m_outer.
DescribingCommands* describing = nullptr;

// The values of an option checked by IsMember: CLI11 shows them in its type name as
// "{small,medium,large}".
std::vector<std::string> choicesOf(const std::string& typeName) {
    // For "TEXT:{a,b}" the braces are at 5 and 9, so the list is the 3 characters from 6, "a,b".
    // Without an opening brace both searches give npos and the result is empty.
    const auto open = typeName.find('{');
    const auto close = typeName.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    std::vector<std::string> choices;
    std::stringstream list(typeName.substr(open + 1, close - open - 1));
    for (std::string choice; std::getline(list, choice, ',');)
        if (!choice.empty()) choices.push_back(choice);
    return choices;
}

}  // namespace

std::string_view tovanaVersion() {
    return TOVANA_VERSION;
}

CommandDescription describeCommand(const CLI::App& constApp) {
    // CLI11 hands out an option's validators only through a mutable app; nothing is changed.
    auto& app = const_cast<CLI::App&>(constApp);
    CommandDescription command;
    command.name = app.get_name();
    command.description = app.get_description();
    command.footer = app.get_footer();
    // Positional-only arguments are left out too: nonpositional() is false for an option without a
    // dashed name.
    for (CLI::Option* option : app.get_options()) {
        // Options without a group are hidden from --help, and so from the manual.
        if (option->get_group().empty() || !option->nonpositional()) continue;
        OptionDescription described;
        for (const std::string& name : option->get_snames()) described.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) described.names.push_back("--" + name);
        described.help = option->get_description();
        described.required = option->get_required();
        // A type size of 0 marks a flag, whose choices and value text stay empty.
        if (option->get_type_size() != 0) {
            described.choices = choicesOf(option->get_type_name());
            described.valueText = option->get_option_text();
            if (described.valueText.empty()) {
                const std::string type = option->get_type_name();
                // A text set on the option itself wins. Otherwise a type such as "TEXT:FILE" is
                // cut at the colon to "TEXT", and a fixed set of choices shows as "WORD".
                described.valueText = described.choices.empty() ? type.substr(0, type.find(':')) : "WORD";
            }
        }
        command.options.push_back(std::move(described));
    }
    // The filter that accepts everything matters: without one, CLI11 returns just the subcommands
    // already parsed, and here nothing has been parsed yet.
    for (const CLI::App* subcommand : app.get_subcommands([](const CLI::App*) { return true; })) {
        // A name that already holds a space is taken as a full call and kept; "render" under
        // "tovana" becomes "tovana render".
        CommandDescription sub = describeCommand(*subcommand);
        // A subcommand's table knows only its own word.
        if (sub.name.find(' ') == std::string::npos) sub.name = command.name + " " + sub.name;
        command.subcommands.push_back(std::move(sub));
    }
    return command;
}

void addVersionFlag(CLI::App& app) {
    // "tovana render" answers as "tovana 0.1.0": the version is the program's.
    const std::string program = app.get_name().substr(0, app.get_name().find(' '));
    app.set_version_flag("--version", program + " " + std::string(tovanaVersion()),
                         "print the version and stop");
}

CLI::Validator finiteRange(double low, double high) {
    std::ostringstream description;
    description << "FLOAT in [" << low << " - " << high << "]";
    // CLI11 takes an empty string as a pass and any other as the reason for refusal. With bounds 0
    // and 1, "1" passes and "1.5" gives "takes a number from 0 to 1; got '1.5'". The bounds are
    // captured by value because the validator outlives this call.
    return CLI::Validator(
        [low, high](std::string& input) -> std::string {
            double value = 0;
            const bool converted = CLI::detail::lexical_cast(input, value);
            if (converted && std::isfinite(value) && value >= low && value <= high) return {};
            std::ostringstream why;
            why << "takes a number from " << low << " to " << high << "; got '" << input << "'";
            return why.str();
        },
        description.str());
}

int usageError(std::string_view program, std::string_view message) {
    // The lengths are passed along because a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(message.size()), message.data());
    return ExitStatus::usageError;
}

int runtimeFailure(std::string_view program, std::string_view message) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(message.size()), message.data());
    return ExitStatus::failure;
}

bool writeTextOutput(std::string_view program, const std::string& path, const std::string& text) {
    if (path.empty() || path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        runtimeFailure(program, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Kept because fclose may overwrite errno before the message is built.
    const int savedErrno = errno;
    // fclose comes first in the test so that the file is closed after a short write too. Its
    // result counts, since buffered text may reach the disk only here and a full disk shows up
    // then.
    if (std::fclose(file) != 0 || !written) {
        runtimeFailure(program, "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno));
        return false;
    }
    return true;
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    // Done before describing, so that recorded tables list --version as well. The lookup avoids
    // adding the flag twice, which CLI11 refuses with an exception.
    if (!app.get_option_no_throw("--version")) addVersionFlag(app);
    // Argv is not looked at on this path, so a command with required options can be described
    // without being given them.
    if (DescribingCommands* recorder = DescribingCommands::current()) {
        recorder->record(describeCommand(app));
        return ExitStatus::success;
    }
    const std::string program = app.get_name();
    // A hidden request counts only as the first argument with at most a file after it: "--help-man
    // out.1" makes argc 3 and writes to out.1, while argc 2 leaves the path empty, which means
    // stdout. Longer calls go to CLI11.
    if (argc >= 2 && argc <= 3) {
        const std::string_view request = argv[1];
        const std::string output = argc == 3 ? argv[2] : "";
        if (request == "--help-man") {
            ManualPage page;
            page.program = program;
            page.summary = app.get_description();
            page.command = describeCommand(app);
            return writeTextOutput(program, output, writeManualPage(page)) ? ExitStatus::success
                                                                           : ExitStatus::failure;
        }
        if (request == "--help-completion")
            return writeTextOutput(program, output, writeBashCompletion({describeCommand(app)}))
                       ? ExitStatus::success
                       : ExitStatus::failure;
    }
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stay above that one; below it, --help would end as a usage error with status
    // 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return ExitStatus::success;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return ExitStatus::success;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return ExitStatus::success;
    } catch (const CLI::ParseError& error) {
        // CLI11's own message, on one line, and where to learn more.
        std::string message = error.what();
        for (char& c : message)
            if (c == '\n') c = ' ';
        return usageError(program, message + "; see " + program + " --help");
    }
    return std::nullopt;
}

// Recorders nest: the new one takes over and remembers the one before it, which gets its place
// back on destruction. They must therefore be destroyed in the reverse order of their making.
DescribingCommands::DescribingCommands() : m_outer(describing) {
    describing = this;
}

DescribingCommands::~DescribingCommands() {
    describing = m_outer;
}

DescribingCommands* DescribingCommands::current() {
    return describing;
}
