// 32 code units a block, with the SSE2 every x86-64 processor has.
#include <emmintrin.h>

#include "conversion/generic/decode_loop.h"

namespace conversion::detail {
namespace {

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
inline std::size_t DecodePlainRun(const char16_t* block, char16_t*& out) {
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

    const std::size_t used = RunOfReferences(closers, amps, hashes, digits);
    if (used == 0)
        return 0;

    std::uint64_t remaining = closers;
    int start = 0;
    while (remaining != 0) {
        const int closer = LowestBit(remaining);
        remaining &= remaining - 1;
        const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + start));
        const __m128i weights =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[closer - start - 2]));
        __m128i sum = _mm_madd_epi16(_mm_sub_epi16(ref, _mm_set1_epi16(u'0')), weights);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        *out++ = static_cast<char16_t>(_mm_cvtsi128_si32(sum) & 0xFFFF);
        start = closer + 1;
    }
    return used;
}

struct Sse2Blocks {
    static constexpr std::size_t kUnitsBefore = 0;
    static constexpr std::size_t kInputNeeded = kRunInputNeeded;
    std::size_t operator()(const char16_t* text, std::size_t pos, std::size_t, char16_t*& out) const {
        return DecodePlainRun(text + pos, out);
    }
};

}  // namespace

char16_t* DecodeSse2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, Sse2Blocks{});
}

}  // namespace conversion::detail
