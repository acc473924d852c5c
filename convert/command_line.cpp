/*
 * Turns the program's arguments into one of four outcomes: a Request to carry out, a wish for
 * help, a wish for the version, or a UsageError that says what is wrong. One pass from left to
 * right collects the settings, and the first bad argument ends it at once, even after --help.
 * Help, version and a missing direction are looked at only after the pass, in that order, so
 * asking for help needs no direction. The help text repeats the options by hand and has to be kept
 * in step with the parsing.
 */
#include "convert/command_line.h"

#include <string_view>

namespace convert {

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    Request request;
    std::optional<Direction> direction;
    bool help = false;
    bool version = false;
    bool optionsEnd = false;
    // Giving the same direction twice is accepted; only a contradiction is an error. The optional
    // starts empty so that a missing direction can be told from Encode, the default in Request.
    auto setDirection = [&](Direction chosen) -> std::optional<UsageError> {
        if (direction && *direction != chosen)
            return UsageError{"--encode (-e) and --decode (-d) exclude each other"};
        direction = chosen;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Inputs and options may be mixed in any order. After "--" everything is an input, so a
        // file named "-d" can be given; a lone "-" and an empty argument are inputs too.
        if (optionsEnd || argument == "-" || argument.empty() || argument[0] != '-') {
            request.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // An option's value: attached ("--output=FILE", "-oFILE") or the next argument.
        std::string_view name = argument;
        // Unset is not the same as empty: "--output=" has an empty value and is refused, while
        // "--output" has none and takes the next argument.
        std::optional<std::string> attached;
        if (name.starts_with("--")) {
            if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
                attached = std::string(name.substr(equals + 1));
                name = name.substr(0, equals);
            }
        } else if (name.size() > 2) {
            // Whatever follows the letter is its value, so short options cannot be bundled:
            // "-ofile" gives "-o" and "file", while "-ed" gives "-e" with the value "d" and ends
            // as an unknown option.
            attached = std::string(name.substr(2));
            name = name.substr(0, 2);
        }
        // Moves i on when it takes the next argument, so call it at most once per option. That
        // argument is taken even if it starts with "-": "-o -d" names a file "-d".
        auto value = [&]() -> std::optional<std::string> {
            if (attached)
                return attached;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        auto noValue = [&]() { return !attached; };
        if ((name == "-e" || name == "--encode") && noValue()) {
            if (auto problem = setDirection(Direction::Encode))
                return *problem;
        } else if ((name == "-d" || name == "--decode") && noValue()) {
            if (auto problem = setDirection(Direction::Decode))
                return *problem;
        } else if (name == "-o" || name == "--output") {
            const std::optional<std::string> file = value();
            if (!file || file->empty())
                return UsageError{"option '" + std::string(name) + "' needs a FILE"};
            // As for the inputs, "-" is the standard stream.
            if (*file == "-")
                request.output.reset();
            else
                request.output = *file;
        } else if (name == "--encoding") {
            const std::optional<std::string> encoding = value();
            if (!encoding)
                return UsageError{"option '--encoding' needs utf-8, utf-16le or utf-16be"};
            const std::optional<TextEncoding> parsed = ParseTextEncoding(*encoding);
            if (!parsed)
                return UsageError{"option '--encoding': '" + *encoding +
                                  "' is none of utf-8, utf-16le and utf-16be"};
            request.encoding = *parsed;
        } else if (name == "--code-points" && noValue()) {
            request.numbering = Numbering::CodePoints;
        } else if ((name == "-h" || name == "--help") && noValue()) {
            help = true;
        } else if ((name == "-v" || name == "--version") && noValue()) {
            version = true;
        } else {
            // A known option with a value it does not take, such as "--encode=x", ends here too.
            return UsageError{"unknown option '" + argument + "'"};
        }
    }
    if (help)
        return ShowHelp{};
    if (version)
        return ShowVersion{};
    if (!direction)
        return UsageError{"say which way to convert: --encode (-e) or --decode (-d)"};
    request.direction = *direction;
    // Keeps inputs from being empty, so that Convert has at least one source to name when it
    // reports an error.
    if (request.inputs.empty())
        request.inputs.emplace_back("-");
    return request;
}

std::string HelpText(const std::string& program) {
    return "Usage: " + program + " --encode|-e [OPTION]... [FILE]...\n" +  //
           "  or:  " + program + " --decode|-d [OPTION]... [FILE]...\n" +
           "Turn text into decimal character references (\"&#\", a number and \";\" for every UTF-16\n"
           "code unit) or references back into text, on files and pipes.\n"
           "\n"
           "The FILEs are read in order as one text; with no FILE, or where FILE is -, standard\n"
           "input is read. The result goes to standard output unless -o names a file.\n"
           "\n"
           "  -e, --encode             text to references\n"
           "  -d, --decode             references to text; text outside references is dropped\n"
           "  -o, --output=FILE        write FILE, replacing it only once the whole input has\n"
           "                           been converted; on any failure FILE stays as it was\n"
           "      --encoding=ENCODING  the text side: utf-8 (the default), utf-16le or utf-16be\n"
           "      --code-points        one reference per code point (U+1F600 is &#128512;), not\n"
           "                           per UTF-16 code unit\n"
           "  -h, --help               show this help and exit\n"
           "  -v, --version            show the version and exit\n"
           "\n"
           "Exit status: 0 if the input was converted, 1 if it could not be (a bad number, an\n"
           "abandoned decoding, malformed text, a unit the encoding cannot hold), 2 for a usage\n"
           "or I/O error. See " +
           program + "(1).\n";
}

}  // namespace convert
