// The only file that includes CLI11 (it is slow to compile).
#include "convert/cli.h"

#include "convert/console.h"
#include "convert/errors.h"
#include "convert/handlers.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace convert {

namespace {

constexpr const char* PROGRAM = "convert";
constexpr const char* DESCRIPTION = "Convert AAF and FCP7 XML projects into FCPXML that video editors import.";
constexpr const char* OUTPUT_HELP = "the FCPXML file to write";
constexpr const char* EVENT_NAME_HELP = "the library event's name (default: the project's name)";
constexpr const char* REPORT_HELP = "write a JSON report of what did not arrive as cut to FILE";
constexpr const char* MARK_LOSSES_HELP = "put a marker where something was dropped or replaced";

struct OptionDef {
    std::string names;  // CLI11 form: "-i,--input" or "--json"
    const char* value_name;  // nullptr for a switch
    const char* help;
};

struct SubcommandDef {
    const char* name;
    const char* help;
    const char* example;  // arguments after the subcommand's name
    Handler func;
    std::vector<OptionDef> options;
};

const std::vector<SubcommandDef>& subcommands() {
    static const std::vector<SubcommandDef> specs = {
        {"convert",
         "convert an AAF or FCP7 XML project into FCPXML (input type detected)",
         "-i edit.xml -o edit.fcpxml",
         cmd_convert,
         {{"-i,--input", "FILE", "the project: an AAF, FCP7 XML or FCPXML file"},
          {"-o,--output", "FILE", OUTPUT_HELP},
          {"--event-name", "NAME", EVENT_NAME_HELP},
          {"--json", nullptr, "print the outcome as one line of JSON, for programs"},
          {"--keep-raw", nullptr, "keep <output>.raw, the draft before the import fixes (the default)"},
          {"--no-keep-raw", nullptr, "do not keep the .raw draft"},
          {"--report", "FILE", REPORT_HELP},
          {"--mark-losses", nullptr, MARK_LOSSES_HELP}}},
        {"aaf2fcpxml",
         "convert an AAF file into FCPXML",
         "-i edit.aaf -o edit.fcpxml",
         cmd_aaf2fcpxml,
         {{"-i,--input", "FILE", "the AAF file to convert"},
          {"-o,--output", "FILE", OUTPUT_HELP},
          {"--event-name", "NAME", EVENT_NAME_HELP},
          {"--report", "FILE", REPORT_HELP},
          {"--mark-losses", nullptr, MARK_LOSSES_HELP}}},
        {"xml2fcpxml",
         "convert an FCP7 XML file (Premiere's or Resolve's .xml) into FCPXML",
         "-i edit.xml -o edit.fcpxml",
         cmd_xml2fcpxml,
         {{"-i,--input", "FILE", "the FCP7 XML file to convert"},
          {"-o,--output", "FILE", OUTPUT_HELP},
          {"--event-name", "NAME", EVENT_NAME_HELP},
          {"--report", "FILE", REPORT_HELP},
          {"--mark-losses", nullptr, MARK_LOSSES_HELP}}},
        {"zero-tc",
         "move an FCPXML timeline to start at timecode zero",
         "-i timeline.fcpxml -o timeline-at-zero.fcpxml",
         cmd_zero_tc,
         {{"-i,--input", "FILE", "the FCPXML file to change"}, {"-o,--output", "FILE", OUTPUT_HELP}}},
    };
    return specs;
}

std::string long_name(const OptionDef& option) { return option.names.substr(option.names.rfind("--")); }

// "-i" for "-i,--input"; empty for an option without a short form.
std::string short_name(const OptionDef& option) {
    return option.names[1] == '-' ? "" : option.names.substr(0, option.names.find(','));
}

const SubcommandDef* find_subcommand(const std::string& name) {
    for (const SubcommandDef& sub : subcommands())
        if (name == sub.name) return &sub;
    return nullptr;
}

// The long options of a subcommand, or of the top level when there is none.
std::vector<std::string> long_names(const SubcommandDef* sub) {
    if (!sub) return {"--help", "--version"};
    std::vector<std::string> names = {"--help"};
    for (const OptionDef& option : sub->options) names.push_back(long_name(option));
    return names;
}

// The subcommand's option named `name` (its short or its long name).
const OptionDef* find_option(const SubcommandDef* sub, const std::string& name) {
    if (sub)
        for (const OptionDef& option : sub->options)
            if (name == long_name(option) || name == short_name(option)) return &option;
    return nullptr;
}

std::string subcommand_names() {
    std::vector<std::string> names;
    for (const SubcommandDef& sub : subcommands()) names.push_back(sub.name);
    return fmt::format("{}", fmt::join(names, ", "));
}

// Expands abbreviated long options to their full names for the subcommand in
// effect (the top level knows only --help and --version), so that CLI11, which has no
// prefix matching, sees full names. Values of options are skipped, never
// expanded, and everything after "--" is left alone. An empty attached value
// ("--input=") is split off as its own argument: CLI11 would otherwise take
// the next argument as the value.
std::vector<std::string> expand_abbreviations(const std::vector<std::string>& in) {
    const SubcommandDef* sub = nullptr;
    std::vector<std::string> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& arg = in[i];
        if (arg == "--") {
            out.insert(out.end(), in.begin() + i, in.end());
            break;
        }
        if (!sub && (sub = find_subcommand(arg))) {
            out.push_back(arg);
            continue;
        }
        if (!sub && arg.compare(0, 1, "-") != 0)
            throw ValueError(fmt::format("invalid subcommand '{}' (choose from {})", arg, subcommand_names()));
        bool is_long = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
        size_t eq = is_long ? arg.find('=') : std::string::npos;
        std::optional<std::string> full = is_long ? expand_long_option(arg.substr(0, eq), long_names(sub)) : std::nullopt;
        const OptionDef* option = find_option(sub, full.value_or(arg));
        bool takes_value = option && option->value_name;
        if (full && eq != std::string::npos) {
            if (!takes_value) throw ValueError(fmt::format("option {} takes no value: {}", *full, arg));
            out.push_back(*full);
            out.push_back(arg.substr(eq + 1));
            continue;
        }
        out.push_back(full.value_or(arg));
        if (takes_value && i + 1 < in.size()) out.push_back(in[++i]);
    }
    return out;
}

struct Parser {
    CLI::App app{DESCRIPTION, PROGRAM};
    Args args;
    std::vector<std::pair<CLI::Option*, bool>> keep_raw_flags;  // the flag and the value it sets
};

// Binds every subcommand's options to the one record; only the chosen
// subcommand's options are ever set.
void build_parser(Parser& parser) {
    CLI::App& app = parser.app;
    app.require_subcommand(1);
    app.set_version_flag("--version", CONVERT_VERSION, "Print the version and exit");
    for (const SubcommandDef& def : subcommands()) {
        CLI::App* sub = app.add_subcommand(def.name, def.help);
        sub->footer(fmt::format("Example:\n  {} {} {}", PROGRAM, def.name, def.example));
        sub->callback([&parser, &def] {
            parser.args.cmd = def.name;
            parser.args.func = def.func;
        });
        for (const OptionDef& option : def.options) {
            std::string name = long_name(option);
            if (option.value_name) {
                std::string& field = name == "--input"    ? parser.args.input
                                     : name == "--output" ? parser.args.output
                                     : name == "--report" ? parser.args.report
                                                          : parser.args.event_name;
                CLI::Option* added = sub->add_option(option.names, field, option.help);
                added->type_name(option.value_name);
                added->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
                if (name == "--input" || name == "--output") added->required();
            } else if (name == "--json" || name == "--mark-losses") {
                sub->add_flag(option.names, name == "--json" ? parser.args.json : parser.args.mark_losses, option.help);
            } else {
                parser.keep_raw_flags.emplace_back(sub->add_flag(option.names, option.help), name == "--keep-raw");
            }
        }
    }
    // Set after the subcommands, which would otherwise take it over as theirs.
    app.footer(fmt::format("Run '{} SUBCOMMAND --help' for the options of a subcommand.", PROGRAM));
}

// --keep-raw and --no-keep-raw write one field: the one given last wins.
void apply_keep_raw(Parser& parser) {
    for (const CLI::App* sub : parser.app.get_subcommands())
        for (const CLI::Option* given : sub->parse_order())
            for (const auto& [flag, value] : parser.keep_raw_flags)
                if (given == flag) parser.args.keep_raw = value;
}

// The command whose usage applies: the subcommand named on the command line, or the top level.
const CLI::App* command_of(const CLI::App& app, const std::vector<std::string>& arguments) {
    auto named = std::find_if(arguments.begin(), std::find(arguments.begin(), arguments.end(), "--"),
                              [](const std::string& arg) { return find_subcommand(arg) != nullptr; });
    if (named == arguments.end() || *named == "--") return &app;
    return app.get_subcommand(*named);
}

// "convert" or "convert zero-tc".
std::string command_name(const CLI::App* command) {
    return command->get_parent() ? fmt::format("{} {}", PROGRAM, command->get_name()) : PROGRAM;
}

} // namespace

std::optional<std::string> expand_long_option(const std::string& given, const std::vector<std::string>& names) {
    if (std::find(names.begin(), names.end(), given) != names.end()) return given;
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (name.compare(0, given.size(), given) == 0) matches.push_back(name);
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1)
        throw ValueError(fmt::format("ambiguous option: {} could match {}", given, fmt::join(matches, ", ")));
    return matches.front();
}

ParseOutcome parse_command_line(const std::vector<std::string>& arguments) {
    Parser parser;
    build_parser(parser);
    ParseOutcome outcome;
    auto usage_error = [&](const std::string& problem) {
        outcome.exit_status = 2;
        // Usage, the problem, and where to read more.
        const CLI::App* command = command_of(parser.app, arguments);
        const std::string name = command_name(command);
        outcome.err = CLI::Formatter().make_usage(command, name) +
                      fmt::format("{}: error: {}\nRun '{} --help' for usage.\n", PROGRAM, problem, name);
        return outcome;
    };
    try {
        std::vector<std::string> expanded = expand_abbreviations(arguments);
        std::reverse(expanded.begin(), expanded.end());  // CLI11 takes its arguments last first
        parser.app.parse(expanded);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        if (e.get_exit_code() == 0) {
            outcome.exit_status = parser.app.exit(e, out, err);
            outcome.out = out.str();
            return outcome;
        }
        return usage_error(e.what());
    } catch (const ValueError& e) {
        return usage_error(e.what());
    }
    apply_keep_raw(parser);
    outcome.args = parser.args;
    return outcome;
}

int run_program(int argc, char** argv) {
    try {
        ParseOutcome parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        console::out(parsed.out);
        console::err(parsed.err);
        if (!parsed.args) return parsed.exit_status;
        return parsed.args->func(*parsed.args);
    } catch (const std::exception& e) {
        console::err(fmt::format("[error] {}\n", describe(e)));
    } catch (...) {
        console::err("[error] Error: unknown failure\n");
    }
    return 2;
}

} // namespace convert
