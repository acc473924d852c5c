// The registry's text kernels, each one this machine runs, against literal code: the UTF-8 writer and
// the search for break units. Block kernels go wrong at the edges of their blocks, so the texts put
// what matters at every offset of a few blocks, as well as at random.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "tests/conversion/converters.h"
#include "tests/conversion/random_text.h"

namespace {

using conversion::detail::AvailableKernels;
using conversion::detail::Kernel;
using conversion::detail::KernelName;
using conversion::detail::KernelsOf;
using orlavane_test::Engine;
using orlavane_test::Hex;
using orlavane_test::OneIn;
using orlavane_test::Pick;

bool IsHigh(char16_t u) {
    return u >= 0xd800 && u < 0xdc00;
}
bool IsLow(char16_t u) {
    return u >= 0xdc00 && u < 0xe000;
}

// What the writer must do, one code point at a time as the standard spells UTF-8 out.
struct Written {
    std::size_t used;
    std::string bytes;
    friend bool operator==(const Written&, const Written&) = default;
};

Written LiteralUtf8(std::u16string_view units) {
    Written w{0, {}};
    auto put = [&](char32_t c) {
        if (c < 0x80) {
            w.bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            w.bytes += static_cast<char>(0xc0 | (c >> 6));
            w.bytes += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            w.bytes += static_cast<char>(0xe0 | (c >> 12));
            w.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            w.bytes += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            w.bytes += static_cast<char>(0xf0 | (c >> 18));
            w.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            w.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            w.bytes += static_cast<char>(0x80 | (c & 0x3f));
        }
    };
    while (w.used < units.size()) {
        const char16_t u = units[w.used];
        if (IsLow(u))
            break;
        if (IsHigh(u)) {
            if (w.used + 1 == units.size() || !IsLow(units[w.used + 1]))
                break;
            put(0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (units[w.used + 1] - 0xdc00));
            w.used += 2;
            continue;
        }
        put(u);
        ++w.used;
    }
    return w;
}

// Into exactly the room the writer may use, so that the sanitizers see a store beyond it.
Written WrittenBy(Kernel kernel, std::u16string_view units) {
    std::vector<char> out(3 * units.size() + conversion::detail::kUtf8WriteSlack);
    Written w{0, {}};
    char* end = KernelsOf(kernel).write_utf8(units.data(), units.size(), w.used, out.data());
    w.bytes.assign(out.data(), end);
    return w;
}

// Units of every UTF-8 length and both surrogate halves, as runs of one kind and mixed unit by unit.
std::u16string RandomUnits(Engine& engine, std::size_t length) {
    static constexpr std::array<std::array<char16_t, 2>, 6> kRanges = {{
        {0x0000, 0x007f},  // one byte, U+0000 and U+007F included
        {0x0080, 0x07ff},  // two
        {0x0800, 0xd7ff},  // three, below the surrogates
        {0xe000, 0xffff},  // three, above them
        {0xd800, 0xdbff},  // high halves: paired below, or left lone
        {0xdc00, 0xdfff},  // low halves, the same
    }};
    std::u16string text;
    const bool runs = OneIn(engine, 2);
    std::size_t kind = Pick(engine, 4);
    while (text.size() < length) {
        if (!runs || OneIn(engine, 8))
            kind = Pick(engine, kRanges.size() + 2);
        if (kind >= kRanges.size()) {
            // A pair, the common way to meet surrogates.
            text += static_cast<char16_t>(0xd800 + Pick(engine, 0x400));
            text += static_cast<char16_t>(0xdc00 + Pick(engine, 0x400));
            continue;
        }
        const auto [first, last] = kRanges[kind];
        text += static_cast<char16_t>(first + Pick(engine, static_cast<std::size_t>(last - first) + 1));
    }
    // Edges of each range now and then.
    if (!text.empty() && OneIn(engine, 3))
        text[Pick(engine, text.size())] =
            std::array<char16_t, 8>{0x7f, 0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xffff, 0}[Pick(engine, 8)];
    return text;
}

TEST(Utf8Writer, EveryKernelWritesWhatTheLiteralWriterWrites) {
    Engine engine(2401);
    for (int n = 0; n < 4000; ++n) {
        std::u16string text = RandomUnits(engine, Pick(engine, n % 10 == 0 ? 400 : 80));
        // Mostly valid text, so that the writers get far: the lone halves only now and then.
        if (!OneIn(engine, 4)) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (IsHigh(text[i]) && (i + 1 == text.size() || !IsLow(text[i + 1])))
                    text[i] = u'h';
                else if (IsLow(text[i]) && (i == 0 || !IsHigh(text[i - 1])))
                    text[i] = u'l';
                else if (IsHigh(text[i]))
                    ++i;
            }
        }
        const Written expected = LiteralUtf8(text);
        for (const Kernel kernel : AvailableKernels())
            ASSERT_EQ(WrittenBy(kernel, text), expected)
                << KernelName(kernel) << ", text #" << n << ": " << Hex(text);
    }
}

// A lone half, or a pair, at every offset of a text three of the widest blocks long, and texts cut at
// every length: where the blocks meet is where a writer would lose or split a pair.
TEST(Utf8Writer, SurrogatesAtEveryOffset) {
    const std::u16string base =
        u"a\u00e9\u4e00bc\u07ff\u0800\uffffdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        u"\u00e0\u00e1\u00e2\u00e3\u4e01\u4e02\u4e03\u4e04";
    static constexpr std::array<std::u16string_view, 5> kInserts = {u"\U0001F600", u"\xd83d", u"\xde00",
                                                                    u"\xde00\xd83d", u"\U0001F600\U0010FFFF"};
    for (const std::u16string_view insert : kInserts) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::u16string text = base;
            text.insert(at, insert);
            for (const std::size_t length : {text.size(), at + 1, at + insert.size() - 1}) {
                const std::u16string_view cut = std::u16string_view(text).substr(0, length);
                const Written expected = LiteralUtf8(cut);
                for (const Kernel kernel : AvailableKernels())
                    ASSERT_EQ(WrittenBy(kernel, cut), expected) << KernelName(kernel) << ": " << Hex(cut);
            }
        }
    }
}

std::size_t LiteralNextBreak(std::u16string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u == u'\r' || u == u'\n' || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1)
            return i;
    }
    return text.size();
}

// The break units among their neighbours, and units that share a byte with one of them, since a
// vector compare on the wrong lane width or byte would take those.
TEST(BreakSearch, EveryKernelFindsTheFirstBreakUnitFromAnyStart) {
    static constexpr std::array<char16_t, 5> kBreaks = {u'\r', u'\n', 0x2029, 0xfdd0, 0xfdd1};
    static constexpr std::array<char16_t, 12> kNear = {0x0b,   0x0c,   0x0e,   0x0d00, 0x0a00, 0x2028,
                                                       0x202a, 0x2928, 0xfdcf, 0xfdd2, 0xfcd0, 0x0909};
    Engine engine(2402);
    for (int n = 0; n < 3000; ++n) {
        std::u16string text(Pick(engine, n % 10 == 0 ? 300 : 100), u'x');
        for (char16_t& u : text) {
            u = OneIn(engine, 3) ? kNear[Pick(engine, kNear.size())]
                                 : static_cast<char16_t>(Pick(engine, 0x10000));
            if (u == u'\r' || u == u'\n' || u == 0x2029 || (u & 0xfffe) == 0xfdd0)
                u = u'y';
        }
        for (std::size_t breaks = Pick(engine, 3); breaks > 0 && !text.empty(); --breaks)
            text[Pick(engine, text.size())] = kBreaks[Pick(engine, kBreaks.size())];
        const std::size_t from = Pick(engine, text.size() + 2);
        const std::size_t expected = LiteralNextBreak(text, std::min(from, text.size()));
        for (const Kernel kernel : AvailableKernels())
            ASSERT_EQ(KernelsOf(kernel).next_break(text.data(), text.size(), from), expected)
                << KernelName(kernel) << ", from " << from << ", text #" << n << ": " << Hex(text);
    }
}

// A byte of 80 or above at every offset of a few of the widest blocks, each of them the first: the
// bytes 7F and 80 side by side are where a signed compare or a wrong lane would slip.
TEST(AsciiPrefix, EveryKernelStopsAtTheFirstByteOfEightyOrAbove) {
    Engine engine(2403);
    for (std::size_t length = 0; length <= 200; length += 1 + length / 40) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::vector<unsigned char> bytes(length);
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(OneIn(engine, 4) ? 0x7f : Pick(engine, 0x80));
            if (at < length) {
                bytes[at] = static_cast<unsigned char>(0x80 + Pick(engine, 0x80));
                for (std::size_t k = at + 1; k < length; ++k)
                    bytes[k] = static_cast<unsigned char>(Pick(engine, 0x100));
            }
            for (const Kernel kernel : AvailableKernels())
                ASSERT_EQ(KernelsOf(kernel).ascii_prefix(bytes.data(), bytes.size()), at)
                    << KernelName(kernel) << ", length " << length;
        }
    }
}

// Every unit, each length of text around the blocks, and texts long enough that the vector kernels'
// 16-bit counters are emptied on the way (every 8,000 blocks): the sum of the units' reference lengths.
TEST(EncodedLength, EveryKernelCountsWhatTheReferencesTake) {
    Engine engine(2404);
    std::vector<std::u16string> texts;
    std::u16string every;
    for (std::uint32_t u = 0; u < 65536; ++u)
        every += static_cast<char16_t>(u);
    texts.push_back(every);
    texts.push_back(std::u16string(8000 * 32 * 2 + 77, u'\uffff'));
    for (std::size_t length = 0; length < 200; ++length) {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char16_t>(
                std::array<std::uint32_t, 9>{9, 10, 99, 100, 999, 1000, 9999, 10000, 65535}[Pick(engine, 9)] +
                (OneIn(engine, 2) ? 0 : Pick(engine, 3)));
        texts.push_back(text);
    }
    for (const std::u16string& text : texts) {
        std::size_t expected = 0;
        for (const char16_t unit : text)
            expected += conversion::ReferenceLength(unit);
        for (const Kernel kernel : AvailableKernels())
            ASSERT_EQ(KernelsOf(kernel).encoded_length(text.data(), text.size()), expected)
                << KernelName(kernel) << ", " << text.size() << " units";
    }
}

// Each name holds every call to the widest kernel at or below it that the machine runs, and any
// other name changes nothing.
TEST(CapKernel, TakesTheWidestKernelAtOrBelowTheOneNamed) {
    const std::vector<Kernel> available = AvailableKernels();
    auto widestUpTo = [&](std::initializer_list<Kernel> allowed) {
        Kernel widest = Kernel::Scalar;
        for (const Kernel kernel : available) {
            if (std::find(allowed.begin(), allowed.end(), kernel) != allowed.end())
                widest = kernel;
        }
        return widest;
    };
    const Kernel best = available.back();
    ASSERT_EQ(conversion::detail::ActiveKernels().kernel, best);
    const struct {
        const char* name;
        Kernel expected;
    } kCases[] = {
        {"scalar", Kernel::Scalar},
        {"sse2", widestUpTo({Kernel::Sse2, Kernel::Neon})},
        {"neon", widestUpTo({Kernel::Sse2, Kernel::Neon})},
        {"avx2", widestUpTo({Kernel::Sse2, Kernel::Neon, Kernel::Avx2})},
        {"avx512", best},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(conversion::CapKernel(c.name)) << c.name;
        EXPECT_EQ(conversion::detail::ActiveKernels().kernel, c.expected) << c.name;
        for (const char* unknown : {"", "AVX2", "avx", "sse3", " scalar", "scalar ", "neon64", "best"}) {
            EXPECT_FALSE(conversion::CapKernel(unknown)) << unknown;
            EXPECT_EQ(conversion::detail::ActiveKernels().kernel, c.expected)
                << c.name << " then " << unknown;
        }
        // What a capped converter gives is what the widest gives.
        EXPECT_EQ(conversion::DecodeReferences(u"&#72;&#105;&#55357;&#56832;"), u"Hi\U0001F600");
    }
    ASSERT_TRUE(conversion::CapKernel("avx512"));
    EXPECT_EQ(conversion::detail::ActiveKernels().kernel, best);
}

}  // namespace
