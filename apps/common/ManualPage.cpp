// Manual pages in roff (man(7)), written from the programs' own option tables.

#include "apps/common/CommandLine.h"

#include <sstream>

namespace {

// Text as roff reads it: backslashes doubled, hyphens that are meant as such, and no
// line that starts with a control character.
std::string roff(const std::string& text) {
    // The start of the text counts as a line start, so ".x" becomes "\&.x"; \& prints nothing but
    // keeps roff from reading a request.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Changes ASCII letters only, whatever the locale.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Paragraphs of a description or footer, blank lines between them kept as .PP.
void paragraphs(std::ostringstream& out, const std::string& text) {
    std::istringstream lines(text);
    // A blank line is only remembered, and .PP is written once another line follows. So "a", two
    // blank lines and "b" give a single .PP, and blank lines at the end give none.
    bool pending = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            pending = true;
            continue;
        }
        if (pending) out << ".PP\n";
        pending = false;
        out << roff(line) << "\n";
    }
}

// Each option needs at least one name, since the last one is read without a check.
void options(std::ostringstream& out, const CommandDescription& command, bool top) {
    for (const OptionDescription& option : command.options) {
        // Every command answers --help and --version; the page says so once, at the top.
        const bool common = option.names.back() == "--help" || option.names.back() == "--version";
        if (common && !top) continue;
        // .TP takes the next line as the tag and what follows as the indented text, so names and
        // value must stay on one line and the help starts on a new one.
        out << ".TP\n";
        for (std::size_t i = 0; i < option.names.size(); ++i)
            out << (i ? ", " : "") << "\\fB" << roff(option.names[i]) << "\\fR";
        if (!option.valueText.empty()) out << " \\fI" << roff(option.valueText) << "\\fR";
        out << "\n" << roff(option.help);
        if (!option.choices.empty()) {
            out << " (";
            for (std::size_t i = 0; i < option.choices.size(); ++i)
                out << (i ? ", " : "") << roff(option.choices[i]);
            out << ")";
        }
        if (option.required) out << "; required";
        out << "\n";
    }
}

// Writes description, options and footer, then the subcommands. These are never top, so at any
// depth they get a .SS heading of the same level, with their full name.
void section(std::ostringstream& out, const CommandDescription& command, bool top) {
    if (!top) out << ".SS \"" << roff(command.name) << "\"\n";
    paragraphs(out, command.description);
    if (!command.options.empty()) {
        if (top) out << ".SH OPTIONS\n";
        options(out, command, top);
    }
    if (!command.footer.empty()) {
        // Ends the indentation of the last option, so the footer starts at the normal margin.
        out << ".PP\n";
        paragraphs(out, command.footer);
    }
    for (const CommandDescription& subcommand : command.subcommands) section(out, subcommand, false);
}

}  // namespace

std::string writeManualPage(const ManualPage& page) {
    std::ostringstream out;
    // The empty field is the date, left out so that the page depends only on its input and the
    // version.
    out << ".TH " << upper(page.program) << " 1 \"\" \"" << roff(page.program) << " " << tovanaVersion()
        << "\" \"User Commands\"\n";
    // The form "name \- summary" is what whatis and apropos index.
    out << ".SH NAME\n" << roff(page.program) << " \\- " << roff(page.summary) << "\n";
    out << ".SH SYNOPSIS\n.B " << roff(page.program) << "\n";
    // Dispatched commands take precedence over the table's own subcommands in the synopsis.
    if (!page.commands.empty())
        out << "\\fIcommand\\fR [\\fIoptions\\fR]\n";
    else if (!page.command.subcommands.empty())
        out << "\\fIsubcommand\\fR [\\fIoptions\\fR]\n";
    else
        out << "[\\fIoptions\\fR]\n";
    out << ".SH DESCRIPTION\n";
    section(out, page.command, true);
    if (!page.commands.empty()) {
        out << ".SH COMMANDS\n";
        for (const CommandDescription& command : page.commands) section(out, command, false);
    }
    out << ".SH EXIT STATUS\n"
           "0 on success, 1 when the work failed, 2 for a usage error; a line on standard error says why.\n";
    // Written without roff() so that its requests keep working. The text must end in a line break,
    // or the .SH after it would not start a line.
    if (!page.files.empty()) out << ".SH FILES\n" << page.files;
    if (!page.seeAlso.empty()) {
        out << ".SH SEE ALSO\n";
        for (std::size_t i = 0; i < page.seeAlso.size(); ++i)
            out << (i ? ",\n" : "") << "\\fB" << roff(page.seeAlso[i]) << "\\fR(1)";
        out << "\n";
    }
    return out.str();
}
