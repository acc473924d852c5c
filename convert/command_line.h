// What orlavane-convert is asked to do, read from its arguments.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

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
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string problem;  // names the option or argument
};

using CommandLine = std::variant<Request, ShowHelp, ShowVersion, UsageError>;

CommandLine ReadCommandLine(const std::vector<std::string>& arguments);  // without the program's name

std::string HelpText(const std::string& program);

}  // namespace convert
