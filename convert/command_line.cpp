/*
 * Turns the argument list into a request, a call for help or the version, or a usage error.
 * ReadCommandLine lets getopt_long walk copies of the arguments and collects the options in a
 * loop; rules that tie an option to a direction wait until the loop is over, so the order of
 * options does not matter to them. An option that is wrong in itself returns from inside the loop
 * and so wins over --help. The option table serves both the reader and the error messages, but
 * HelpText is separate text that has to be kept in step by hand.
 */
#include "convert/command_line.h"

#include <getopt.h>

#include <iterator>
#include <string_view>

namespace convert {

namespace {

// The long options' own values, past every character a short option could be.
enum LongOnly : int { kEncoding = 256, kCodePoints, kKeepText, kKeepAscii, kHex };

// With a null flag field, getopt_long returns the last field, so a long option and its short
// letter reach the same case. The null entry ends the table for the reader; the loops over the
// table here have to skip it.
constexpr option kOptions[] = {
    {"encode", no_argument, nullptr, 'e'},
    {"decode", no_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"encoding", required_argument, nullptr, kEncoding},
    {"code-points", no_argument, nullptr, kCodePoints},
    {"keep-text", no_argument, nullptr, kKeepText},
    {"keep-ascii", no_argument, nullptr, kKeepAscii},
    {"hex", no_argument, nullptr, kHex},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Gives an empty string for a value the table does not hold.
std::string NameOf(int value) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == value)
            return std::string("--") + o.name;
    }
    return {};
}

// The reader only says that a long option was wrong; which way is told from the argument itself.
std::string LongProblem(std::string_view argument, int value) {
    // The argument has to start with "--". The name ends before any "=", so "--hex=1" gives "hex";
    // without one, find returns npos and the whole rest is kept.
    std::string_view name = argument.substr(2);
    name = name.substr(0, name.find('='));
    // The reader leaves the option's own value here when a plain switch was given "=something",
    // and 0 when the name was unknown or ambiguous.
    if (value != 0)
        return "option '" + NameOf(value) + "' takes no value";
    // Collects the options that the name could begin, in table order: "--enc" gives "--encode,
    // --encoding".
    std::string matches;
    int count = 0;
    for (const option& o : kOptions) {
        if (o.name != nullptr && std::string_view(o.name).starts_with(name)) {
            matches += (count++ > 0 ? ", --" : "--") + std::string(o.name);
        }
    }
    if (count > 1)
        return "option '--" + std::string(name) + "' is ambiguous: it may be " + matches;
    return "unknown option '--" + std::string(name) + "'";
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    // The reader wants C strings it may reorder: the options first, the files after them.
    std::vector<std::string> copies;
    // The pointers in argv point into these strings, so the vector has to be complete before the
    // first one is taken; growing it later could move the characters of short strings.
    copies.reserve(arguments.size() + 1);
    // Fills the place of argv[0], which the reader skips.
    copies.emplace_back("orlavane-convert");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    Request request;
    // Kept apart from request.direction, whose default of Encode would hide that neither option
    // was given.
    std::optional<Direction> direction;
    bool help = false;
    bool version = false;
    std::optional<std::string> keepTextOption;
    std::optional<std::string> encodeOnlyOption;
    // Zero, unlike 1, makes the GNU reader drop its inner place as well, such as the "h" still
    // unread when "-edh" has returned an error at "d".
    optind = 0;  // a fresh start, also for a second call
    opterr = 0;  // the messages are ours
    for (;;) {
        // The leading ":" makes a missing value come back as ':' instead of '?', so that the two
        // get different messages.
        const int c = getopt_long(argc, argv.data(), ":edo:hv", kOptions, nullptr);
        if (c == -1)
            break;
        // When a long option is refused, the reader has already moved optind past it, so this is
        // the argument LongProblem has to explain.
        const std::string_view current = argv[static_cast<std::size_t>(optind - 1)];
        const bool isLong = current.starts_with("--");
        switch (c) {
            case 'e':
            case 'd': {
                const Direction chosen = c == 'e' ? Direction::Encode : Direction::Decode;
                // Repeating the same direction is harmless; only the opposite one is refused.
                if (direction && *direction != chosen)
                    return UsageError{"--encode (-e) and --decode (-d) exclude each other"};
                direction = chosen;
                break;
            }
            case 'o':
                // The option requires a value, so optarg is not null here, though it may be empty.
                // The last -o wins: "-o a -o -" ends with no output file.
                if (*optarg == '\0')
                    return UsageError{"option '" + std::string(isLong ? "--output" : "-o") +
                                      "' needs a FILE"};
                // As for the inputs, "-" is the standard stream.
                if (std::string_view(optarg) == "-")
                    request.output.reset();
                else
                    request.output = optarg;
                break;
            case kEncoding: {
                const std::optional<TextEncoding> parsed = ParseTextEncoding(optarg);
                if (!parsed)
                    return UsageError{"option '--encoding': '" + std::string(optarg) +
                                      "' is none of utf-8, utf-16le and utf-16be"};
                request.encoding = *parsed;
                break;
            }
            case kCodePoints:
                request.numbering = Numbering::CodePoints;
                break;
            case kKeepText:
                request.keepText = true;
                // Remembered by name and checked after the loop, since the direction may still
                // follow.
                keepTextOption = "--keep-text";
                break;
            case kKeepAscii:
                request.style.keepAscii = true;
                encodeOnlyOption = "--keep-ascii";
                break;
            case kHex:
                request.style.hex = true;
                // Shared with --keep-ascii, so a later one replaces the name: "-d --keep-ascii
                // --hex" complains of --hex.
                encodeOnlyOption = "--hex";
                break;
            case 'h':
                // Only noted, so the remaining options are still read and a wrong one among them
                // is reported instead of the help.
                help = true;
                break;
            case 'v':
                version = true;
                break;
            case ':':
                // Only -o and --encoding take values, so whatever is not 'o' is --encoding.
                // Another option with a value would need its own branch.
                if (optopt == 'o')
                    return UsageError{"option '" + std::string(isLong ? "--output" : "-o") +
                                      "' needs a FILE"};
                return UsageError{"option '--encoding' needs utf-8, utf-16le or utf-16be"};
            default:  // '?'
                // The letters e, d, h and v are valid short options, so a complaint about one of
                // them comes from its long form, as in "--help=x". Values from kEncoding up have
                // no short form at all.
                if (optopt == 0 || optopt >= kEncoding ||
                    std::string_view("edhv").find(static_cast<char>(optopt)) != std::string_view::npos)
                    return UsageError{LongProblem(current, optopt)};
                return UsageError{"unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"};
        }
    }
    // Comes before the checks on direction, so --help works alone; with --version as well, help
    // wins.
    if (help)
        return ShowHelp{};
    if (version)
        return ShowVersion{};
    if (!direction)
        return UsageError{"say which way to convert: --encode (-e) or --decode (-d)"};
    if (keepTextOption && *direction != Direction::Decode)
        return UsageError{*keepTextOption + " goes with --decode (-d)"};
    if (encodeOnlyOption && *direction != Direction::Encode)
        return UsageError{*encodeOnlyOption + " goes with --encode (-e)"};
    request.direction = *direction;
    // The reader has moved the files behind the options in their given order: "a -e b" leaves a
    // and b from optind on.
    for (int i = optind; i < argc; ++i)
        request.inputs.emplace_back(argv[static_cast<std::size_t>(i)]);
    // Keeps the promise that inputs is never empty.
    if (request.inputs.empty())
        request.inputs.emplace_back("-");
    return request;
}

// The program name is set into both usage lines and the closing pointer to the manual page;
// everything else is fixed text, including the defaults and exit statuses, which nothing here
// checks against the code.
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
           "\n"
           "For documents:\n"
           "      --keep-ascii         with -e: keep printable ASCII other than &, and tab, line\n"
           "                           feed and carriage return; reference everything else\n"
           "      --hex                with -e: write &#x and uppercase hex digits (&#xE9;)\n"
           "      --keep-text          with -d: decode only &#DIGITS; and &#xHEX; and keep\n"
           "                           everything else as it stands\n"
           "\n"
           "  -h, --help               show this help and exit\n"
           "  -v, --version            show the version and exit\n"
           "\n"
           "Exit status: 0 if the input was converted, 1 if it could not be (a bad number, an\n"
           "abandoned decoding, malformed text, a unit the encoding cannot hold), 2 for a usage\n"
           "or I/O error. See " +
           program + "(1).\n";
}

}  // namespace convert
