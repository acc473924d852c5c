#include "conversion/references.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORLAVANE_DECODE_SSE2 1
#else
#define ORLAVANE_DECODE_SSE2 0
#endif

#include "platform/exceptions.h"

namespace conversion {
namespace {

// "&#65535;" is the longest reference the encoder writes.
constexpr std::size_t kMaxRefLength = RefOpen.size() + 5 + RefClose.size();
static_assert(kMaxRefLength == 8);

// Every reference the encoder can write, ready to copy. Encoding then costs one table read and one
// fixed-size copy per code unit, which keeps megabyte pastes instant on every keystroke.
struct EncodeTable {
    std::array<std::array<char16_t, kMaxRefLength>, 65536> refs;
    std::array<std::uint8_t, 65536> lengths;
};

const EncodeTable& Encodings() {
    static const auto* const table = [] {
        auto* t = new EncodeTable{};
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            char16_t digits[5];
            std::size_t count = 0;
            std::uint32_t rest = unit;
            do {
                digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            auto& ref = t->refs[unit];
            std::size_t at = 0;
            for (char16_t c : RefOpen)
                ref[at++] = c;
            while (count > 0)
                ref[at++] = digits[--count];
            for (char16_t c : RefClose)
                ref[at++] = c;
            t->lengths[unit] = static_cast<std::uint8_t>(at);
        }
        return t;
    }();
    return *table;
}

[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    std::u16string message;
    message.reserve(text.size() + 34);
    message.append(u"''").append(text).append(u"'' is not a valid integer value");
    throw platform::EConvertError(std::move(message));
}

constexpr bool IsDecimalDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The decoder keeps only the low 16 bits of a reference's number.
constexpr char16_t LowUnit(std::uint32_t value) {
    return static_cast<char16_t>(value & 0xFFFFu);
}

#if ORLAVANE_DECODE_SSE2
// Plain references ("&#", one to five decimal digits, ";") make up nearly all of what people decode,
// mostly the encoder's own output. DecodePlainRun takes them 32 units at a time: it marks the closers,
// openers and digits of the block in bit masks, checks that everything up to the block's last ";" is
// such references back to back, and then reads each number with one multiply-add against the powers
// of ten for its length. Whatever is not that shape is left to the general loop, one reference at a
// time, so the two give the same result by construction.
constexpr std::size_t kRunLanes = 32;
// A reference takes at least four units, so the last one of a block starts by unit 28, and each
// one's number is read with a single 8-unit load from its start.
constexpr std::size_t kRunInputNeeded = kRunLanes + 8;

// Weights of units 2..6 of a reference with n digits (n = 1..5): 10^(n-1) down to 1.
alignas(16) constexpr std::int16_t kDigitWeights[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0, 0, 0},       {0, 0, 10, 1, 0, 0, 0, 0},
    {0, 0, 100, 10, 1, 0, 0, 0}, {0, 0, 1000, 100, 10, 1, 0, 0}, {0, 0, 10000, 1000, 100, 10, 1, 0},
};

// One bit per unit from the lane masks (all ones or all zeros) of 32 units in four vectors.
inline std::uint64_t LaneBits(__m128i a, __m128i b, __m128i c, __m128i d) {
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c, d)));
    return std::uint64_t{low} | std::uint64_t{high} << 16;
}

inline std::uint64_t UnitBits(const __m128i (&v)[4], char16_t unit) {
    const __m128i u = _mm_set1_epi16(static_cast<short>(unit));
    return LaneBits(_mm_cmpeq_epi16(v[0], u), _mm_cmpeq_epi16(v[1], u), _mm_cmpeq_epi16(v[2], u),
                    _mm_cmpeq_epi16(v[3], u));
}

inline __m128i DigitLanes(__m128i v) {
    // Units "0".."9" are exactly those whose distance from "0", as a signed 16-bit number, is 0..9.
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
    return _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-1)), _mm_cmplt_epi16(d, _mm_set1_epi16(10)));
}

// Decodes the plain references at the start of `block` (kRunInputNeeded units readable) that end
// within its first kRunLanes units and writes their units to `out`. Returns the number of input units
// used, 0 when the block does not start with a run of plain references up to its last ";".
std::size_t DecodePlainRun(const char16_t* block, char16_t*& out) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));

    const std::uint64_t closers = UnitBits(v, u';');
    if (closers == 0)
        return 0;
    const std::uint64_t amps = UnitBits(v, u'&');
    const std::uint64_t hashes = UnitBits(v, u'#');
    const std::uint64_t digits =
        LaneBits(DigitLanes(v[0]), DigitLanes(v[1]), DigitLanes(v[2]), DigitLanes(v[3]));

    // Units 0..last, with last the block's final ";", must be references back to back: each one
    // starts at unit 0 or right after a ";" with "&#", and holds one to five digits before its ";".
    const int last = 63 - std::countl_zero(closers);
    const std::uint64_t covered = (std::uint64_t{2} << last) - 1;
    const std::uint64_t starts = (1 | closers << 1) & covered;
    const std::uint64_t body = covered & ~(starts | starts << 1 | closers);
    const std::uint64_t six_digits = body & body >> 1 & body >> 2 & body >> 3 & body >> 4 & body >> 5;
    if ((starts & ~amps) != 0 || (starts << 1 & ~hashes & covered) != 0 || (body & ~digits) != 0 ||
        (starts << 2 & closers) != 0 || six_digits != 0)
        return 0;

    std::uint64_t remaining = closers;
    int start = 0;
    while (remaining != 0) {
        const int closer = std::countr_zero(remaining);
        remaining &= remaining - 1;
        const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + start));
        const __m128i weights =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[closer - start - 2]));
        __m128i sum = _mm_madd_epi16(_mm_sub_epi16(ref, _mm_set1_epi16(u'0')), weights);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        *out++ = LowUnit(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)));
        start = closer + 1;
    }
    return static_cast<std::size_t>(last + 1);
}
#endif

}  // namespace

std::u16string EncodeReferences(std::u16string_view input) {
    const EncodeTable& table = Encodings();
    std::size_t total = 0;
    for (char16_t unit : input)
        total += table.lengths[unit];

    std::u16string result(total, u'\0');
    char16_t* out = result.data();
    std::size_t i = 0;
    // Whole table rows are copied while they fit; the row's unused tail is overwritten by the next one.
    for (std::size_t room = total; i < input.size() && room >= kMaxRefLength; ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.refs[unit].data(), kMaxRefLength * sizeof(char16_t));
        out += table.lengths[unit];
        room -= table.lengths[unit];
    }
    for (; i < input.size(); ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.refs[unit].data(), table.lengths[unit] * sizeof(char16_t));
        out += table.lengths[unit];
    }
    return result;
}

DecodeOutcome DecodeReferences(std::u16string_view input) {
    // Each reference takes a working text up to and including the first ";" and drops it; here that
    // working text is just the index `pos` into the input, so nothing is ever copied or erased.
    const char16_t* const text = input.data();
    const std::size_t size = input.size();
    // Every decoded unit used up at least "&#", one unit of body and ";", so this much room always
    // suffices; the units are written through a pointer and the text is cut to length at the end.
    std::u16string result(size / (RefOpen.size() + 1 + RefClose.size()), u'\0');
    char16_t* out = result.data();
    std::size_t pos = 0;
    while (pos < size) {
#if ORLAVANE_DECODE_SSE2
        if (size - pos >= kRunInputNeeded) {
            const std::size_t next = DecodePlainRun(text + pos, out);
            if (next != 0) {
                pos += next;
                continue;
            }
        }
#endif
        // The common case, a plain decimal reference right here: with no more than nine digits the
        // number cannot leave the accepted range, so it is read without the general parser.
        if (size - pos >= 4 && text[pos] == u'&' && text[pos + 1] == u'#') {
            std::size_t at = pos + 2;
            const std::size_t limit = std::min(size, at + 9);
            std::uint32_t value = 0;
            while (at < limit && IsDecimalDigit(text[at])) {
                value = value * 10 + static_cast<std::uint32_t>(text[at] - u'0');
                ++at;
            }
            if (at > pos + 2 && at < size && text[at] == u';') {
                *out++ = LowUnit(value);
                pos = at + 1;
                continue;
            }
        }

        const std::size_t open = input.find(RefOpen, pos);
        if (open == std::u16string_view::npos)
            break;
        const std::size_t close = input.find(RefClose, pos);
        if (close == std::u16string_view::npos)
            break;
        // A closer before the next opener: the whole call is given up, whatever was decoded so far.
        if (close < open)
            return std::nullopt;
        // The first closer ends the reference, so its body is everything after the opener before it,
        // which may well hold another "&#".
        const std::u16string_view body = input.substr(open + RefOpen.size(), close - open - RefOpen.size());
        if (body.empty())
            return std::nullopt;
        *out++ = LowUnit(static_cast<std::uint32_t>(ParseInt32(body)));
        pos = close + RefClose.size();
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener,
                              std::u16string_view closer) {
    if (source.empty())
        return std::u16string(EmptyText);
    std::size_t start = 0;
    if (!opener.empty()) {
        start = source.find(opener);
        if (start == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    source.erase(0, start + opener.size());
    std::size_t end = source.size();
    if (!closer.empty()) {
        end = source.find(closer);
        if (end == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    std::u16string between = source.substr(0, end);
    source.erase(0, end + closer.size());
    return between;
}

std::int32_t ParseInt32(std::u16string_view text) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == size)
        ThrowNotAnInteger(text);

    std::uint32_t magnitude = 0;
    if (hex) {
        // 32 bits at most: a ninth significant digit would push bits out of the top.
        for (; i < size; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                ThrowNotAnInteger(text);
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
        }
    } else {
        const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
        std::uint64_t value = 0;
        for (; i < size; ++i) {
            if (!IsDecimalDigit(text[i]))
                ThrowNotAnInteger(text);
            value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            if (value > limit)
                ThrowNotAnInteger(text);
        }
        magnitude = static_cast<std::uint32_t>(value);
    }
    // Hex values are 32-bit patterns ("$FFFFFFFF" is -1) and a sign negates them with wrap-around;
    // decimal values were range-checked above, so the same arithmetic is exact for them.
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace conversion
