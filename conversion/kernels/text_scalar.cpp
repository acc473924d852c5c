// The text kernels in plain C++, for every processor: the ones the others are checked against.
#include <bit>
#include <cstdint>
#include <cstring>

#include "conversion/kernels/kernels.h"

namespace conversion::detail {
namespace {

#include "conversion/generic/ascii_prefix.h"
#include "conversion/generic/break_search.h"
#include "conversion/generic/encoded_length.h"
#include "conversion/generic/utf8_windows.h"
#include "conversion/generic/utf8_writer.h"

// The reader's masks a byte at a time.
struct Portable {
    static Masks Classify(const unsigned char* p) {
        Masks m{};
        for (unsigned k = 0; k < 32; ++k) {
            const unsigned byte = p[k];
            const std::uint32_t bit = std::uint32_t{1} << k;
            m.high |= byte >= 0x80 ? bit : 0;
            m.continuation |= (byte & 0xc0) == 0x80 ? bit : 0;
            m.belowA0 |= byte >= 0x80 && byte < 0xa0 ? bit : 0;
            m.three |= (byte & 0xf0) == 0xe0 ? bit : 0;
            m.four |= byte >= 0xf0 && byte <= 0xf4 ? bit : 0;
            m.special |= byte == 0xc0 || byte == 0xc1 || byte >= 0xf5 ? bit : 0;
            m.f0 |= byte == 0xf0 ? bit : 0;
            m.f4 |= byte == 0xf4 ? bit : 0;
            m.below90 |= byte >= 0x80 && byte < 0x90 ? bit : 0;
            m.e0 |= byte == 0xe0 ? bit : 0;
            m.ed |= byte == 0xed ? bit : 0;
        }
        return m;
    }

    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        std::size_t n = 0;
        for (unsigned k = 0; k < 32; ++k) {
            const std::uint32_t lead = p[k];
            const std::uint32_t second = p[k + 1] & 0x3fu;
            const std::uint32_t third = p[k + 2] & 0x3fu;
            std::uint32_t unit = lead < 0x80   ? lead
                                 : lead < 0xe0 ? ((lead & 0x1fu) << 6) | second
                                 : lead < 0xf0
                                     ? ((lead & 0x0fu) << 12) | (second << 6) | third
                                     : 0xd7c0u + (((lead & 0x07u) << 8) | (second << 2) | (third >> 4));
            if ((pairs >> k & 1u) != 0)
                unit = 0xdc00u | ((second & 0x0fu) << 6) | third;
            // Every unit is written, and only a kept one moves the end on.
            units[n] = static_cast<std::uint16_t>(unit);
            n += keep >> k & 1u;
        }
        return n;
    }

    static void Widen(const unsigned char* p, std::uint16_t* units) {
        for (unsigned k = 0; k < 32; ++k)
            units[k] = p[k];
    }
};

// Eight units a block, ASCII found eight at a time in one word: the test looks at every unit's high
// bits, whichever way round the machine keeps them.
struct PortableWriter {
    static constexpr std::size_t kUnits = 8;

    static UnitMasks Classify(const char16_t* p) {
        std::uint64_t words[2];
        std::memcpy(words, p, sizeof words);
        if (((words[0] | words[1]) & 0xff80ff80ff80ff80u) == 0)
            return {};
        UnitMasks m{};
        for (unsigned k = 0; k < kUnits; ++k) {
            const std::uint32_t u = p[k];
            const std::uint64_t bit = std::uint64_t{1} << k;
            m.nonAscii |= u >= 0x80u ? bit : 0;
            m.wide |= u >= 0x800u ? bit : 0;
            m.high |= IsHighUnit(u) ? bit : 0;
            m.low |= IsLowUnit(u) ? bit : 0;
        }
        return m;
    }

    static char* WriteAscii(const char16_t* p, char* out) {
        for (unsigned k = 0; k < kUnits; ++k)
            out[k] = static_cast<char>(p[k]);
        return out + kUnits;
    }

    static char* WriteBlock(const char16_t* p, const UnitMasks&, char* out) {
        for (unsigned k = 0; k < kUnits; ++k)
            out = PutUtf8Lane(p[k], p[k + 1], out);
        return out;
    }
};

struct PortableBreaks {
    static constexpr std::size_t kUnits = 16;
    static std::uint64_t Breaks(const char16_t* p) {
        std::uint64_t found = 0;
        for (unsigned k = 0; k < kUnits; ++k)
            found |= static_cast<std::uint64_t>(IsBreakUnit(p[k])) << k;
        return found;
    }
};

// Eight bytes to a word: the test of every byte's top bit is the same whichever way round the word is,
// and the first such byte is found again byte by byte.
struct PortableAscii {
    static constexpr std::size_t kBytes = 32;
    static std::uint64_t HighBytes(const unsigned char* p) {
        std::uint64_t words[4];
        std::memcpy(words, p, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0)
            return 0;
        std::uint64_t high = 0;
        for (unsigned k = 0; k < kBytes; ++k)
            high |= static_cast<std::uint64_t>(p[k] >> 7) << k;
        return high;
    }
};

// The plain loop of CountEncodedLength does it all.
struct PortableLength {
    static std::size_t ExtraDigits(const char16_t*, std::size_t, std::size_t&) { return 0; }
};

}  // namespace

char* ReadUtf8Scalar(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                     const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept {
    return ReadUtf8Windows<Portable>(bytes, size, used, out, rows, lengths, pairs);
}

char* WriteUtf8Scalar(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept {
    return WriteUtf8Units<PortableWriter>(units, count, used, out);
}

std::size_t NextBreakScalar(const char16_t* text, std::size_t size, std::size_t from) noexcept {
    return FindNextBreak<PortableBreaks>(text, size, from);
}

std::size_t AsciiPrefixScalar(const unsigned char* bytes, std::size_t size) noexcept {
    return FindAsciiPrefix<PortableAscii>(bytes, size);
}

std::size_t EncodedLengthScalar(const char16_t* text, std::size_t size) noexcept {
    return CountEncodedLength<PortableLength>(text, size);
}

}  // namespace conversion::detail
