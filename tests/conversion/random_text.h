// Random inputs for comparing the fast converter with the literal one. Every generator takes its
// engine from the caller, who seeds it with a fixed number, so a failure comes back on every run.
//
// Choices are made with `engine() % n` rather than the standard distributions: the engine's output is
// fixed by the standard, the distributions' is not, and the same seed should give the same inputs with
// any standard library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orlavane_test {

using Engine = std::mt19937;

inline std::size_t Pick(Engine& engine, std::size_t n) {
    return static_cast<std::size_t>(engine() % n);
}
inline bool OneIn(Engine& engine, std::size_t n) {
    return Pick(engine, n) == 0;
}

template <std::size_t N>
std::u16string_view PickFrom(Engine& engine, const std::array<std::u16string_view, N>& pieces) {
    return pieces[Pick(engine, N)];
}

// Text that may or may not be a number, built mostly from the pieces the integer syntax is made of,
// with the values near its limits over-represented.
inline std::u16string RandomNumberText(Engine& engine) {
    static constexpr std::array<std::u16string_view, 14> kEdgeDigits = {
        u"2147483647", u"2147483648", u"2147483649", u"4294967295", u"4294967296", u"65535",     u"65536",
        u"FFFFFFFF",   u"7FFFFFFF",   u"80000000",   u"0FFFFFFF",   u"10000000",   u"100000000", u"0",
    };
    static constexpr std::array<std::u16string_view, 9> kIntroducers = {u"$", u"x", u"X", u"0x", u"0X",
                                                                        u"",  u"",  u"",  u"$"};
    static constexpr std::array<std::u16string_view, 14> kStray = {
        u" ", u"\t", u"+", u"-", u"$", u"x", u"g", u";", u"&", u"#", u".", u"/", u":", u"\u0661",
    };
    static constexpr std::u16string_view kHexDigits = u"0123456789abcdefABCDEF";

    std::u16string text;
    const std::size_t spaces = OneIn(engine, 2) ? 0 : Pick(engine, 3);
    text.append(spaces, u' ');
    if (OneIn(engine, 3)) {
        text += OneIn(engine, 2) ? u'-' : u'+';
    }
    if (OneIn(engine, 12)) {
        text += OneIn(engine, 2) ? u'-' : u'+';
    }
    text += PickFrom(engine, kIntroducers);
    text.append(OneIn(engine, 4) ? Pick(engine, 4) : 0, u'0');
    if (OneIn(engine, 4)) {
        text += PickFrom(engine, kEdgeDigits);
    } else {
        const std::size_t digits = Pick(engine, 11);
        const std::size_t alphabet = OneIn(engine, 2) ? 10 : kHexDigits.size();
        for (std::size_t i = 0; i < digits; ++i) {
            text += kHexDigits[Pick(engine, alphabet)];
        }
    }
    if (OneIn(engine, 6)) {
        text.insert(Pick(engine, text.size() + 1), PickFrom(engine, kStray));
    }
    return text;
}

// Text for the decoder: whole references, broken references and loose pieces of the format, in a
// mix that ends often enough in each of a result, an abandoned call and a conversion error.
inline std::u16string RandomReferenceText(Engine& engine) {
    static constexpr std::array<std::u16string_view, 32> kPieces = {
        u"&",    u"#",      u"&#",     u"&#",     u";",  u";",     u"0",     u"1",   u"6",  u"9", u"+",
        u"-",    u" ",      u"$",      u"x",      u"X",  u"0x",    u"a",     u"F",   u"e",  u"g", u"\t",
        u"\r\n", u"\u00e9", u"\xd83d", u"\xde00", u"\0", u"&amp;", u"&#65;", u"&#;", u"65", u"A",
    };
    std::u16string text;
    const std::size_t segments = Pick(engine, 9);
    for (std::size_t i = 0; i < segments; ++i) {
        switch (Pick(engine, 8)) {
            case 0:
            case 1:
            case 2:
                text += u"&#";
                text += RandomNumberText(engine);
                text += u';';
                break;
            case 3:
                // A reference with one unit dropped or doubled.
                {
                    std::u16string ref = u"&#" + RandomNumberText(engine) + u";";
                    const std::size_t at = Pick(engine, ref.size());
                    if (OneIn(engine, 2)) {
                        ref.erase(at, 1);
                    } else {
                        ref.insert(at, 1, ref[at]);
                    }
                    text += ref;
                }
                break;
            default:
                text += PickFrom(engine, kPieces);
                break;
        }
    }
    return text;
}

// Short text over a few units, so that openers and closers of one or two units are often found,
// overlap and repeat.
inline std::u16string RandomShortText(Engine& engine, std::size_t max_length) {
    static constexpr std::u16string_view kUnits = u"&#;ab";
    std::u16string text;
    const std::size_t length = Pick(engine, max_length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        text += kUnits[Pick(engine, kUnits.size())];
    }
    return text;
}

// Any code units at all, with surrogates and the format's own characters over-represented.
inline std::u16string RandomUnits(Engine& engine, std::size_t max_length) {
    std::u16string text;
    const std::size_t length = Pick(engine, max_length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        switch (Pick(engine, 4)) {
            case 0:
                text += static_cast<char16_t>(0xD800 + Pick(engine, 0x800));
                break;
            case 1:
                text += u"&#;0123456789"[Pick(engine, 13)];
                break;
            default:
                text += static_cast<char16_t>(engine() & 0xFFFFu);
                break;
        }
    }
    return text;
}

// Piece lengths: mostly tiny, so that every edge of the syntax is met by a cut, sometimes long.
inline std::vector<std::size_t> RandomCuts(Engine& engine, std::size_t size) {
    std::vector<std::size_t> lengths;
    const std::size_t most = OneIn(engine, 3) ? 1 : 1 + Pick(engine, OneIn(engine, 2) ? 4 : 64);
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min(size - done, 1 + Pick(engine, most));
        lengths.push_back(length);
        done += length;
    }
    return lengths;
}

}  // namespace orlavane_test
