#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The conventions every program of the project follows on its command line.
//
//   --help      the options, on stdout; exit 0
//   --version   "tovana 0.1.0", on stdout; exit 0
//   exit 2      a usage error, with one line on stderr: "tovana render: <why>; see --help"
//   exit 1      a failure at run time, with one line on stderr: "tovana render: <why>"
//
// The manual pages and the bash completion are written from the same CLI11 tables the
// programs parse with (CommandDescription), so they cannot tell a different story.
namespace ExitStatus {
inline constexpr int success = 0;
inline constexpr int failure = 1;
inline constexpr int usageError = 2;
}  // namespace ExitStatus

// The project's version, as the build names it.
std::string_view tovanaVersion();

// One option as the manual and the completion tell it.
struct OptionDescription {
    std::vector<std::string> names;  // "-o", "--output"
    std::string valueText;           // "FILE"; empty for a flag
    std::string help;
    std::vector<std::string> choices;  // the values it takes, when they are a fixed set
    bool required = false;
};

// A command (or subcommand) as its CLI11 table declares it.
struct CommandDescription {
    std::string name;  // the whole call: "tovana render widget"
    std::string description;
    std::string footer;
    std::vector<OptionDescription> options;
    std::vector<CommandDescription> subcommands;
};

CommandDescription describeCommand(const CLI::App& app);

// Adds --version to a program's (or a subcommand's) table.
void addVersionFlag(CLI::App& app);

// Parses argv against the table. Returns the exit status to stop with (after --help,
// --version or a usage error, the line on stderr already written), or none to go on.
//
// A program also answers two hidden requests here that are not in its table:
// "--help-man [FILE]" writes its manual page and "--help-completion [FILE]" its bash
// completion. While describing (DescribingCommands), the table is recorded instead
// and parsing stops at once with 0.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// The check of a number option: a finite number from low to high, both included.
// (CLI::Range lets nan through, which compares false with both bounds, and an option
// without a check takes nan and inf as they are.)
CLI::Validator finiteRange(double low, double high);

// Writes "<program>: <message>" on stderr and returns the usage error's status.
int usageError(std::string_view program, std::string_view message);
// Writes "<program>: <message>" on stderr and returns the failure status.
int runtimeFailure(std::string_view program, std::string_view message);

// While one lives, parseCommandLine records every table it is given instead of parsing
// argv. The tool runs each of its commands with no arguments inside one to learn them all.
class DescribingCommands {
public:
    DescribingCommands();
    ~DescribingCommands();
    DescribingCommands(const DescribingCommands&) = delete;
    DescribingCommands& operator=(const DescribingCommands&) = delete;

    const std::vector<CommandDescription>& commands() const { return m_commands; }
    static DescribingCommands* current();
    void record(CommandDescription command) { m_commands.push_back(std::move(command)); }

private:
    std::vector<CommandDescription> m_commands;
    DescribingCommands* m_outer = nullptr;
};

// A manual page in roff for a program: its own table, plus the commands it dispatches
// to (each described by its own table), with a SEE ALSO and the files it reads.
struct ManualPage {
    std::string program;  // "tovana"
    std::string summary;  // one line for NAME
    CommandDescription command;
    std::vector<CommandDescription> commands;
    std::vector<std::string> seeAlso;
    std::string files;  // roff text for FILES, if any
};
std::string writeManualPage(const ManualPage& page);

// A bash completion script for the programs, completing subcommand names, option names
// and the values of options with a fixed set of choices, files and folders.
std::string writeBashCompletion(const std::vector<CommandDescription>& programs);

// Writes text to a file, or to stdout when the path is empty or "-"; false after
// telling stderr why it failed.
bool writeTextOutput(std::string_view program, const std::string& path, const std::string& text);
