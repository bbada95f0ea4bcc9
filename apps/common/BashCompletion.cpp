// Bash completion scripts, written from the programs' own option tables.

#include "apps/common/CommandLine.h"

#include <sstream>

namespace {

// Puts a backslash before the four characters that bash still treats specially inside double
// quotes, so a$b comes out as "a\$b" and matches literally as a case pattern.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Dashes and dots become underscores: "my-tool" gives "_my_tool_complete". Other characters pass
// through unchanged.
std::string functionName(const std::string& program) {
    std::string name = "_";
    for (char c : program) name += (c == '-' || c == '.') ? '_' : c;
    return name + "_complete";
}

// Lists a command before its subcommands, at every depth. The list holds pointers into the tree,
// so the tree must outlive it and stay unchanged.
void collect(const CommandDescription& command, std::vector<const CommandDescription*>& all) {
    all.push_back(&command);
    for (const CommandDescription& subcommand : command.subcommands) collect(subcommand, all);
}

// "tovana render widget" gives "widget"; a name without a space comes back whole.
std::string lastWord(const std::string& name) {
    const auto space = name.rfind(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

// "tovana render widget" gives "tovana render"; a name without a space has no parent and gives an
// empty string.
std::string parentOf(const std::string& name) {
    const auto space = name.rfind(' ');
    return space == std::string::npos ? std::string() : name.substr(0, space);
}

void script(std::ostringstream& out, const CommandDescription& program) {
    std::vector<const CommandDescription*> commands;
    collect(program, commands);
    const std::string function = functionName(program.name);

    out << function << "() {\n"
        << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" path=" << quoted(program.name)
        << " word i\n"
        << "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        // The command words typed so far, skipping options and their values.
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        word=\"${COMP_WORDS[i]}\"\n"
        << "        case \"$path/$word\" in\n";
    // An entry looks like "tovana/render" and moves the path on to "tovana render". The path is
    // part of the pattern, so a word counts only below the command that declares it.
    bool anySubcommand = false;
    for (const CommandDescription* command : commands) {
        if (command == &program) continue;
        out << "            " << quoted(parentOf(command->name) + "/" + lastWord(command->name))
            << ") path=\"$path $word\" ;;\n";
        anySubcommand = true;
    }
    // The text compared has a slash in it, so this entry matches nothing and merely gives the case
    // statement a body.
    if (!anySubcommand) out << "            \"\") ;;\n";
    out << "        esac\n    done\n";

    // The value of the option just typed.
    out << "    case \"$path/$prev\" in\n";
    for (const CommandDescription* command : commands) {
        for (const OptionDescription& option : command->options) {
            // A flag takes no value, so the word after it is completed by the last part of the
            // script.
            if (option.valueText.empty()) continue;
            std::string patterns;
            // All spellings of an option share one entry, such as "tovana/-o"|"tovana/--output".
            for (const std::string& name : option.names)
                patterns += (patterns.empty() ? "" : "|") + quoted(command->name + "/" + name);
            out << "        " << patterns << ")\n";
            // The order decides: fixed choices first, then DIR, then FILE, both matched in
            // capitals. A value text with both words completes folders.
            if (!option.choices.empty()) {
                std::string words;
                for (const std::string& choice : option.choices) words += (words.empty() ? "" : " ") + choice;
                out << "            COMPREPLY=($(compgen -W " << quoted(words)
                    << " -- \"$cur\")); return ;;\n";
            } else if (option.valueText.find("DIR") != std::string::npos) {
                out << "            COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
            } else if (option.valueText.find("FILE") != std::string::npos) {
                out << "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
            } else {
                // Any other value gets no suggestions; the return keeps option names from being
                // offered in its place.
                out << "            COMPREPLY=(); return ;;\n";
            }
        }
    }
    out << "    esac\n";

    // Otherwise the subcommands and options of the command typed so far.
    out << "    local words=\"\"\n    case \"$path\" in\n";
    for (const CommandDescription* command : commands) {
        std::string words;
        for (const CommandDescription& subcommand : command->subcommands)
            words += (words.empty() ? "" : " ") + lastWord(subcommand.name);
        // Only long names are offered. Short ones still count above as the option before a value.
        for (const OptionDescription& option : command->options)
            for (const std::string& name : option.names)
                if (name.rfind("--", 0) == 0) words += (words.empty() ? "" : " ") + name;
        out << "        " << quoted(command->name) << ") words=" << quoted(words) << " ;;\n";
    }
    out << "    esac\n"
        << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        << "}\n"
        << "complete -F " << function << " " << program.name << "\n";
}

}  // namespace

// Each program gets its own function and registration, so one text can serve several programs.
std::string writeBashCompletion(const std::vector<CommandDescription>& programs) {
    std::ostringstream out;
    out << "# bash completion, written by the programs from their own option tables\n";
    for (const CommandDescription& program : programs) script(out, program);
    return out.str();
}
