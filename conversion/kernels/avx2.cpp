// 64 code units a block, with AVX2. This file alone is compiled for AVX2, and its kernel is taken only
// on a processor that has it.
#include <immintrin.h>

#include "conversion/generic/decode_loop.h"

namespace conversion::detail {
namespace {

// The shape check of the 32-unit kernel, 64 units at a time, with the numbers read two references
// to a 256-bit multiply-add, and a block of eight 8-unit references ("&#" and five digits: CJK text,
// and emoji between their spaces) read all eight at once.
constexpr std::size_t kWideRunLanes = 64;
constexpr std::size_t kWideRunInputNeeded = kWideRunLanes + 8;

// kDigitWeights for two references at once, the first's in the low half and the second's in the high,
// by the distance from each one's start to its ";" (3..7), which spares the arithmetic to its digits.
struct PairWeights {
    alignas(32) std::int16_t rows[8][8][16];
};

constexpr PairWeights MakePairWeights() {
    PairWeights w{};
    for (int first = 3; first < 8; ++first) {
        for (int second = 3; second < 8; ++second) {
            for (int i = 0; i < 8; ++i) {
                w.rows[first][second][i] = kDigitWeights[first - 2][i];
                w.rows[first][second][8 + i] = kDigitWeights[second - 2][i];
            }
        }
    }
    return w;
}
alignas(32) constexpr PairWeights kPairWeights = MakePairWeights();

// The 64 units as bytes, in order: a unit above 255 becomes 255 and one above 32767 becomes 0, neither
// of which is a unit of the format, so every test of a unit can be made on its byte.
struct WideBytes {
    __m256i low;   // units 0..31
    __m256i high;  // units 32..63
};

inline WideBytes ToBytes(const __m256i (&v)[4]) {
    // Packing works within 128-bit halves; the permutation puts the units back in order.
    return {_mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(v[2], v[3]), _MM_SHUFFLE(3, 1, 2, 0))};
}

inline std::uint64_t ByteBits(__m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

inline std::uint64_t WideUnitBits(const WideBytes& bytes, char unit) {
    const __m256i u = _mm256_set1_epi8(unit);
    return ByteBits(_mm256_cmpeq_epi8(bytes.low, u), _mm256_cmpeq_epi8(bytes.high, u));
}

inline __m256i DigitBytes(__m256i bytes) {
    // "0".."9" are exactly the bytes whose distance from "0", unsigned, is at most 9.
    const __m256i d = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
}

inline char16_t ReadOneReference(const char16_t* ref, int digits) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[digits]));
    __m128i sum = _mm_madd_epi16(_mm_sub_epi16(units, _mm_set1_epi16(u'0')), weights);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<char16_t>(_mm_cvtsi128_si32(sum) & 0xFFFF);
}

// Eight units from each of two places, the first in the low half.
inline __m256i LoadTwo(const char16_t* first, const char16_t* second) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

// Decodes the plain references at the start of `block` (kWideRunInputNeeded units readable) that end
// within its first kWideRunLanes units and writes their units to `out`. Returns the number of input
// units used, 0 when the block does not start with a run of plain references up to its last ";".
inline std::size_t DecodeWidePlainRun(const char16_t* block, char16_t*& out) {
    __m256i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * i));

    const WideBytes bytes = ToBytes(v);
    const std::uint64_t closers = WideUnitBits(bytes, ';');
    if (closers == 0)
        return 0;
    const std::uint64_t amps = WideUnitBits(bytes, '&');
    const std::uint64_t hashes = WideUnitBits(bytes, '#');
    const std::uint64_t digits = ByteBits(DigitBytes(bytes.low), DigitBytes(bytes.high));

    // Eight references of five digits: each 8-unit lane group is one whole reference.
    constexpr std::uint64_t kEvery8th = 0x0101010101010101u;
    if (closers == kEvery8th << 7 && amps == kEvery8th && hashes == kEvery8th << 1 &&
        (digits & kEvery8th * 0x7C) == kEvery8th * 0x7C) {
        const __m256i zero = _mm256_set1_epi16(u'0');
        const __m256i weights =
            _mm256_setr_epi16(0, 0, 10000, 1000, 100, 10, 1, 0, 0, 0, 10000, 1000, 100, 10, 1, 0);
        __m256i sums[4];
        for (int i = 0; i < 4; ++i)
            sums[i] = _mm256_madd_epi16(_mm256_sub_epi16(v[i], zero), weights);
        // Three horizontal adds leave reference r of vector i at 32-bit lane i (low half, r even) or
        // 4 + i (high half, r odd).
        const __m256i all =
            _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
        const __m256i ordered = _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        const __m256i low = _mm256_and_si256(ordered, _mm256_set1_epi32(0xFFFF));
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(low, low), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        out += 8;
        return kWideRunLanes;
    }

    const std::size_t used = RunOfReferences(closers, amps, hashes, digits);
    if (used == 0)
        return 0;

    const __m256i zero = _mm256_set1_epi16(u'0');
    std::uint64_t remaining = closers;
    int start = 0;
    while (remaining != 0) {
        const int first_closer = LowestBit(remaining);
        remaining &= remaining - 1;
        if (remaining == 0) {
            *out++ = ReadOneReference(block + start, first_closer - start - 2);
            break;
        }
        const int second = first_closer + 1;
        const int second_closer = LowestBit(remaining);
        remaining &= remaining - 1;
        const __m256i refs = LoadTwo(block + start, block + second);
        const __m256i weights = _mm256_load_si256(reinterpret_cast<const __m256i*>(
            kPairWeights.rows[first_closer - start][second_closer - second]));
        __m256i sum = _mm256_madd_epi16(_mm256_sub_epi16(refs, zero), weights);
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        out[0] = static_cast<char16_t>(_mm256_cvtsi256_si32(sum) & 0xFFFF);
        out[1] = static_cast<char16_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1)) & 0xFFFF);
        out += 2;
        start = second_closer + 1;
    }
    return used;
}

struct Avx2Blocks {
    static constexpr std::size_t kUnitsBefore = 0;
    static constexpr std::size_t kInputNeeded = kWideRunInputNeeded;
    std::size_t operator()(const char16_t* text, std::size_t pos, std::size_t, char16_t*& out) const {
        return DecodeWidePlainRun(text + pos, out);
    }
};

}  // namespace

char16_t* DecodeAvx2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, Avx2Blocks{});
}

}  // namespace conversion::detail
