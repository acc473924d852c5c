// What orlavane-convert is asked to do, read from its arguments with the C library's long-option
// reader, so that the conventions every filter follows hold here too: short options combined
// ("-eo FILE", "-eoFILE"), long ones abbreviated to any unambiguous start ("--deco", "--out=FILE"),
// options and files in any order, and "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "convert/stream_converter.h"
#include "convert/reference_stream.h"
#include "convert/text_encoding.h"

namespace convert {

enum class Direction { Encode, Decode };

struct Request {
    Direction direction = Direction::Encode;
    std::vector<std::string> inputs;  // in order; "-" is standard input; never empty
    std::optional<std::string> output;
    TextEncoding encoding = TextEncoding::Utf8;
    Numbering numbering = Numbering::CodeUnits;
    ReferenceStyle style;   // encoding: which units stay as they are, and how numbers are written
    bool keepText = false;  // decoding: text outside references is kept, not dropped
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string problem;  // names the option or argument
};

using CommandLine = std::variant<Request, ShowHelp, ShowVersion, UsageError>;

// Without the program's name. Not reentrant: the C library's reader keeps its place in globals.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

std::string HelpText(const std::string& program);

}  // namespace convert
