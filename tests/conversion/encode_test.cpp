// EncodeReferences, and decoding what it writes: a table of texts with their encodings read in both
// directions, then every code unit there is. The same table checks the encoder into a caller's buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/internal/result_memory.h"
#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

using namespace std::literals;

struct EncodingCase {
    std::u16string_view text;
    std::u16string_view encoding;
};

const std::vector<EncodingCase>& EncodingCases() {
    static const std::vector<EncodingCase> cases = {
        {u"", u""},
        {u"A", u"&#65;"},
        {u"Hi", u"&#72;&#105;"},
        {u"A B", u"&#65;&#32;&#66;"},
        {u"\u00e9", u"&#233;"},
        {u"\u20ac", u"&#8364;"},
        {u"\r\n", u"&#13;&#10;"},
        {u"\0"sv, u"&#0;"},
        {u"0", u"&#48;"},
        {u"\uffff", u"&#65535;"},
        // The format's own characters are encoded like any others.
        {u"&#;", u"&#38;&#35;&#59;"},
        {u"&#65;", u"&#38;&#35;&#54;&#53;&#59;"},
        // One reference per surrogate, paired or not.
        {u"\U0001F600", u"&#55357;&#56832;"},
        {u"\xdc00", u"&#56320;"},
        {u"a\xd800", u"&#97;&#55296;"},
        // One digit count of each length, to see that no digit is lost or left over between references.
        {u"\tc\u03e8\u2710\uea60", u"&#9;&#99;&#1000;&#10000;&#60000;"},
    };
    return cases;
}

class EncodeTest : public ::testing::TestWithParam<Converter> {};

TEST_P(EncodeTest, WritesOneReferencePerCodeUnit) {
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(GetParam().encode(c.text), c.encoding);
    }
}

TEST_P(EncodeTest, EncodingsDecodeBack) {
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(platform::ToUtf8(c.encoding));
        EXPECT_EQ(Decode(GetParam(), c.encoding), Result(std::u16string(c.text)));
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, EncodeTest, ::testing::ValuesIn(TableConverters()),
                         [](const auto& info) { return std::string(info.param.name); });

// Into a buffer with room to spare: the encoding, its length as EncodedLength said, and not one unit
// more written.
TEST(EncodeReferencesTo, WritesExactlyTheEncoding) {
    constexpr char16_t kUntouched = u'\uabcd';
    constexpr std::size_t kSpare = 16;
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(conversion::EncodedLength(c.text), c.encoding.size());
        std::u16string buffer(c.encoding.size() + kSpare, kUntouched);
        const char16_t* const end = conversion::EncodeReferencesTo(c.text, buffer.data());
        EXPECT_EQ(static_cast<std::size_t>(end - buffer.data()), c.encoding.size());
        EXPECT_EQ(std::u16string_view(buffer).substr(0, c.encoding.size()), c.encoding);
        EXPECT_EQ(buffer.substr(c.encoding.size()), std::u16string(kSpare, kUntouched));
    }
}

// One reference's length at every change in its number of digits.
TEST(EncodeReferencesTo, ReferenceLength) {
    const std::vector<std::pair<char16_t, std::size_t>> cases = {
        {0, 4}, {9, 4}, {10, 5}, {99, 5}, {100, 6}, {999, 6}, {1000, 7}, {9999, 7}, {10000, 8}, {65535, 8},
    };
    for (const auto& [unit, length] : cases) {
        EXPECT_EQ(conversion::ReferenceLength(unit), length) << "unit " << static_cast<unsigned>(unit);
    }
}

// Texts long enough that EncodedLength counts them in several rounds, with the most digits per unit
// and the fewest.
TEST(EncodeReferencesTo, EncodedLengthOfLongTexts) {
    EXPECT_EQ(conversion::EncodedLength(std::u16string(70001, u'\uffff')), 70001u * 8);
    EXPECT_EQ(conversion::EncodedLength(std::u16string(70001, u'\0')), 70001u * 4);
    EXPECT_EQ(conversion::EncodedLength(std::u16string(70001, u'\u8000')), 70001u * 8);
    EXPECT_EQ(conversion::EncodedLength(std::u16string(70001, u'\u7fff')), 70001u * 8);
}

// A result longer than a string can hold is memory there is not: refused with std::bad_alloc, the
// string untouched and nothing written, never a std::length_error or a smaller room.
TEST(ResultMemory, RoomNoStringHoldsIsRefusedAsOutOfMemory) {
    std::u16string text = u"kept";
    for (const std::size_t capacity : {text.max_size() + 1, std::numeric_limits<std::size_t>::max() / 2,
                                       std::numeric_limits<std::size_t>::max()}) {
        bool written = false;
        EXPECT_THROW(conversion::detail::Overwrite(text, capacity,
                                                   [&](char16_t*) {
                                                       written = true;
                                                       return std::size_t{0};
                                                   }),
                     std::bad_alloc)
            << capacity;
        EXPECT_EQ(text, u"kept");
        EXPECT_FALSE(written);
    }
}

#if defined(__linux__)
// With a 32-bit size_t, eight units a reference overflow it from 2^29 units (1 GiB) on: a text of
// 2^29 units of U+FFFF, whose count of 2^32 wraps to 0, is held at SIZE_MAX and its encoding refused,
// where the wrapped count would have had 8 GiB written into an empty room. The text is one
// mebibyte mapped again and again, so it takes a gibibyte of addresses but a mebibyte of memory.
TEST(EncodedLength, ACountBeyondSizeMaxIsHeldThereAndTheEncodingRefused) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (sizeof(std::size_t) > 4)
        GTEST_SKIP() << "no text this long can exist with a 64-bit size_t";
    const std::size_t units = kMax / 8 + 1;
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const std::size_t blocks = (units * sizeof(char16_t) + kBlock - 1) / kBlock;
    const int fd = memfd_create("units", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kBlock)), 0);
    void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(block, MAP_FAILED);
    std::memset(block, 0xff, kBlock);
    munmap(block, kBlock);
    auto* region = static_cast<char*>(
        mmap(nullptr, blocks * kBlock, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(static_cast<void*>(region), MAP_FAILED);
    for (std::size_t b = 0; b < blocks; ++b)
        ASSERT_NE(mmap(region + b * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    close(fd);
    const std::u16string_view text(reinterpret_cast<const char16_t*>(region), units);

    EXPECT_EQ(conversion::EncodedLength(text), kMax);
    EXPECT_THROW(conversion::EncodeReferences(text), std::bad_alloc);
    munmap(region, blocks * kBlock);
}
#endif

std::u16string ExpectedReference(std::uint32_t unit) {
    const std::string digits = std::to_string(unit);
    return u"&#" + std::u16string(digits.begin(), digits.end()) + u";";
}

// All 65,536 units, each alone: the encoder's table and the decoder's fast path both cover the
// whole range, so a sweep finds an entry that is wrong where a sample would not.
TEST(EncodeSweep, EveryCodeUnitAlone) {
    for (std::uint32_t value = 0; value < 65536; ++value) {
        const std::u16string unit(1, static_cast<char16_t>(value));
        const std::u16string encoded = conversion::EncodeReferences(unit);
        ASSERT_EQ(encoded, ExpectedReference(value)) << "unit " << value;
        ASSERT_EQ(conversion::ReferenceLength(static_cast<char16_t>(value)), encoded.size())
            << "unit " << value;
        ASSERT_EQ(conversion::DecodeReferences(encoded), unit) << "unit " << value;
        ASSERT_EQ(reference::DecodeReferences(encoded), unit) << "unit " << value;
    }
}

TEST(EncodeSweep, EveryCodeUnitInOneText) {
    std::u16string all;
    std::u16string expected;
    for (std::uint32_t value = 0; value < 65536; ++value) {
        all.push_back(static_cast<char16_t>(value));
        expected += ExpectedReference(value);
    }
    const std::u16string encoded = conversion::EncodeReferences(all);
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(conversion::EncodedLength(all), expected.size());
    EXPECT_EQ(reference::EncodeReferences(all), expected);
    EXPECT_EQ(conversion::DecodeReferences(encoded), all);

    // Backwards too, so that every unit is followed by a different neighbour than above.
    const std::u16string reversed(all.rbegin(), all.rend());
    EXPECT_EQ(conversion::DecodeReferences(conversion::EncodeReferences(reversed)), reversed);
}

// The whole range encoded in pieces cut anywhere, into a buffer of exactly the encoding's length (so
// that a sanitizer build sees a write past its end), gives the whole encoding.
TEST(EncodeSweep, InPiecesIntoAnExactBuffer) {
    std::u16string all;
    for (std::uint32_t value = 0; value < 65536; ++value) {
        all.push_back(static_cast<char16_t>(value));
    }
    const std::u16string expected = conversion::EncodeReferences(all);
    const std::size_t pieces[] = {1, 2, 7, 8, 9, 1000, 65536};
    for (const std::size_t piece : pieces) {
        SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
        const auto buffer = std::make_unique<char16_t[]>(expected.size());
        char16_t* out = buffer.get();
        for (std::size_t at = 0; at < all.size(); at += piece) {
            out = conversion::EncodeReferencesTo(std::u16string_view(all).substr(at, piece), out);
        }
        ASSERT_EQ(static_cast<std::size_t>(out - buffer.get()), expected.size());
        EXPECT_EQ(std::u16string_view(buffer.get(), expected.size()), expected);
    }
}

// Results of several megabytes, which are asked to be backed by huge pages, both ways and on every
// decoding path.
TEST(EncodeSweep, ResultsOfSeveralMegabytes) {
    std::u16string all;
    for (std::uint32_t value = 0; value < 65536; ++value) {
        all.push_back(static_cast<char16_t>(value));
    }
    const std::u16string encoded_once = conversion::EncodeReferences(all);
    std::u16string text;
    std::u16string expected;
    for (int i = 0; i < 24; ++i) {
        text += all;
        expected += encoded_once;
    }
    const std::u16string encoded = conversion::EncodeReferences(text);
    ASSERT_EQ(encoded.size(), expected.size());
    EXPECT_TRUE(encoded == expected);
    for (const Converter& converter : FastPathConverters()) {
        SCOPED_TRACE(converter.name);
        const conversion::DecodeOutcome decoded = converter.decode(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == text);
    }
}

}  // namespace
}  // namespace orlavane_test
