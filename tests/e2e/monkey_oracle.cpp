// The GUI monkey's oracle (monkey.py): the converter itself, answering over a pipe, so that the
// monkey's model of the window converts exactly as the program does.
//
// Reads one request a line: "e " or "d " and the text as hexadecimal UTF-16 code units, four digits
// each. Answers one line: "R " and the result's units (encoding, or decoding up to the first unit 0,
// as the output box shows it), "A" when decoding is abandoned, or "X " and the error's message.
#include <cstdio>
#include <iostream>
#include <string>

#include "conversion/references.h"
#include "platform/exceptions.h"

namespace {

std::u16string FromHex(const std::string& hex) {
    std::u16string text;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
        text.push_back(static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return text;
}

std::string ToHex(std::u16string_view text) {
    std::string hex;
    hex.reserve(text.size() * 4);
    char unit[5];
    for (const char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex;
}

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');  // one line, whatever the text
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() < 2) {
            std::cout << "X bad request\n" << std::flush;
            continue;
        }
        const std::u16string input = FromHex(line.substr(2));
        if (line[0] == 'e') {
            std::cout << "R " << ToHex(conversion::EncodeReferences(input)) << '\n' << std::flush;
            continue;
        }
        try {
            const conversion::DecodeOutcome result = conversion::DecodeReferences(input);
            if (!result) {
                std::cout << "A\n" << std::flush;
            } else {
                const std::u16string_view shown = std::u16string_view(*result).substr(0, result->find(u'\0'));
                std::cout << "R " << ToHex(shown) << '\n' << std::flush;
            }
        } catch (const platform::Exception& e) {
            std::cout << "X " << Narrow(e.Message()) << '\n' << std::flush;
        }
    }
    return 0;
}
