// The text kernels on AVX-512: compares that give their masks directly, and the pieces of a block
// gathered by one compress instruction. Compiled for AVX-512 (F, BW, VL, VBMI, VBMI2, with AVX2, BMI1
// and POPCNT) and run only where the processor says it has them.
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source, which its optimiser
// then reports as maybe used uninitialized: the masks here are all ones, so nothing of it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

// Bytes compared as unsigned, so each class is one compare or two.
struct Avx512 {
    // Each `below` mask covers everything under its bound, so a class is the difference of two of
    // them. The vector has 32 bytes, so the complements fill a 32-bit mask exactly and leave no
    // stray bits.
    static Masks Classify(const unsigned char* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        auto below = [&](int bound) {
            return static_cast<std::uint32_t>(
                _mm256_cmplt_epu8_mask(v, _mm256_set1_epi8(static_cast<char>(bound))));
        };
        auto equal = [&](int value) {
            return static_cast<std::uint32_t>(
                _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(static_cast<char>(value))));
        };
        const std::uint32_t ascii = below(0x80);
        const std::uint32_t upToBf = below(0xc0);
        const std::uint32_t upToDf = below(0xe0);
        const std::uint32_t upToEf = below(0xf0);
        const std::uint32_t upToF4 = below(0xf5);
        Masks m;
        m.high = ~ascii;
        m.continuation = upToBf & ~ascii;
        // ASCII is below A0 and 90 too when bytes are unsigned, so it has to be taken out here and
        // on the next line.
        m.belowA0 = below(0xa0) & ~ascii;
        m.below90 = below(0x90) & ~ascii;
        m.three = upToEf & ~upToDf;
        m.four = upToF4 & ~upToEf;
        // F5..FF from the first part, C0 and C1 from the second. E.g. C1 is below C2 but not below
        // C0, so it is marked; C2, the first valid two-byte lead, is not.
        m.special = ~upToF4 | (below(0xc2) & ~upToBf);
        m.e0 = equal(0xe0);
        m.ed = equal(0xed);
        m.f0 = equal(0xf0);
        m.f4 = equal(0xf4);
        return m;
    }

    // Decodes all 32 positions in one vector, then closes up the lanes marked in `keep`. `pairs`
    // marks the lanes that become low surrogates, each one byte after its four-byte lead. Returns
    // the number of units kept.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        // The load at offset 2 ends at p[33], so 34 bytes must be readable.
        auto widen = [&](int at) {
            return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
        };
        const __m512i b0 = widen(0);
        const __m512i six = _mm512_set1_epi16(0x3f);
        const __m512i tail1 = _mm512_and_si512(widen(1), six);
        const __m512i tail2 = _mm512_and_si512(widen(2), six);
        const __m512i two =
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1f)), 6), tail1);
        // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
        const __m512i three =
            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(tail1, 6)), tail2);
        // Right for four-byte leads alone: F4 8F BF BF gives 400 | 3C | 3 = 43F, and D7C0 + 43F =
        // DBFF, the last high surrogate.
        const __m512i high = _mm512_add_epi16(
            _mm512_set1_epi16(static_cast<short>(0xd7c0)),
            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(7)), 8),
                                            _mm512_slli_epi16(tail1, 2)),
                            _mm512_srli_epi16(tail2, 4)));
        // In F4 8F BF BF the lane of 8F sees BF and BF: F << 6 = 3C0, joined with 3F, gives DFFF.
        const __m512i low = _mm512_or_si512(
            _mm512_set1_epi16(static_cast<short>(0xdc00)),
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(tail1, _mm512_set1_epi16(0x0f)), 6), tail2));
        // Each move replaces the lanes whose lead is below its bound, so the bounds must fall from
        // F0 to 80; in the other order an ASCII byte would end up in the three-byte form.
        __m512i unit =
            _mm512_mask_mov_epi16(high, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0xf0)), three);
        unit = _mm512_mask_mov_epi16(unit, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0xe0)), two);
        unit = _mm512_mask_mov_epi16(unit, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0x80)), b0);
        // Applied after the moves by lead value, since the byte in such a lane is a continuation
        // and was just given the two-byte form.
        unit = _mm512_mask_mov_epi16(unit, static_cast<__mmask32>(pairs), low);
        // Compress moves the kept lanes to the front in order and zeroes the rest. The whole
        // vector is stored, so `units` needs room for 32 even when few are kept.
        _mm512_storeu_si512(units, _mm512_maskz_compress_epi16(static_cast<__mmask32>(keep), unit));
        return static_cast<std::size_t>(__builtin_popcount(keep));
    }

    static void Widen(const unsigned char* p, std::uint16_t* units) {
        _mm512_storeu_si512(units,
                            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    }
};

// Thirty-two units a block: each unit's bytes made in a 32-bit lane, sixteen lanes to a vector, and
// the bytes each lane keeps gathered by one compress.
struct Avx512Writer {
    static constexpr std::size_t kUnits = 32;

    // The test instruction sets a unit's bit when the AND is not zero, so these masks come out
    // without the inversion an equality compare with zero would need.
    static UnitMasks Classify(const char16_t* p) {
        const __m512i v = _mm512_loadu_si512(p);
        UnitMasks m{};
        m.nonAscii = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xff80)));
        if (m.nonAscii == 0)
            return m;
        m.wide = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xf800)));
        const __m512i top = _mm512_and_si512(v, _mm512_set1_epi16(static_cast<short>(0xfc00)));
        m.high = _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xd800)));
        m.low = _mm512_cmpeq_epi16_mask(top, _mm512_set1_epi16(static_cast<short>(0xdc00)));
        return m;
    }

    // The narrowing drops the upper byte of each unit, so this is correct just for blocks whose
    // nonAscii mask is zero.
    static char* WriteAscii(const char16_t* p, char* out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(_mm512_loadu_si512(p)));
        return out + kUnits;
    }

    static char* WriteBlock(const char16_t* p, const UnitMasks& m, char* out) {
        const __m512i six = _mm512_set1_epi32(0x3f);
        const __m512i mark = _mm512_set1_epi32(0x80);
        for (unsigned half = 0; half < 2; ++half) {
            const char16_t* q = p + 16 * half;
            const __m512i u = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
            // The unit after each one, from which a high surrogate takes four bits of its third
            // byte. For the second half this load reaches p[32], one unit past the block, which
            // must be readable.
            const __m512i next =
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1)));
            const __m512i tail = _mm512_or_si512(mark, _mm512_and_si512(u, six));
            const __m512i middle = _mm512_or_si512(mark, _mm512_and_si512(_mm512_srli_epi32(u, 6), six));
            const __m512i two =
                _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0xc0), _mm512_srli_epi32(u, 6)),
                                _mm512_slli_epi32(tail, 8));
            const __m512i three = _mm512_or_si512(
                _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0xe0), _mm512_srli_epi32(u, 12)),
                                _mm512_slli_epi32(middle, 8)),
                _mm512_slli_epi32(tail, 16));
            // For DBFF DFFF, top is 3FF + 40 = 43F: the first byte is F0 | 4 = F4, the second 80 |
            // F = 8F, and the third joins 30 and F from DFFF into BF. The low surrogate's own lane
            // supplies the last byte, BF.
            const __m512i top =
                _mm512_add_epi32(_mm512_and_si512(u, _mm512_set1_epi32(0x3ff)), _mm512_set1_epi32(0x40));
            const __m512i first = _mm512_or_si512(_mm512_set1_epi32(0xf0), _mm512_srli_epi32(top, 8));
            const __m512i second = _mm512_or_si512(mark, _mm512_and_si512(_mm512_srli_epi32(top, 2), six));
            const __m512i third = _mm512_or_si512(
                _mm512_or_si512(mark, _mm512_slli_epi32(_mm512_and_si512(top, _mm512_set1_epi32(3)), 4)),
                _mm512_and_si512(_mm512_srli_epi32(next, 6), _mm512_set1_epi32(0x0f)));
            const __m512i high = _mm512_or_si512(_mm512_or_si512(first, _mm512_slli_epi32(second, 8)),
                                                 _mm512_slli_epi32(third, 16));
            const auto highs = static_cast<__mmask16>(m.high >> (16 * half));
            const auto lows = static_cast<__mmask16>(m.low >> (16 * half));
            // Low surrogates are taken out of both masks, so their lanes keep one byte although
            // the units are above U+0800.
            const auto more = static_cast<__mmask16>((m.nonAscii & ~m.low) >> (16 * half));
            const auto most = static_cast<__mmask16>((m.wide & ~m.low) >> (16 * half));
            // `three` is the base, and the four masks applied over it do not overlap: high
            // surrogates, low surrogates, ASCII, and units from U+0080 to U+07FF. Whatever none of
            // them claims is a three-byte unit.
            __m512i lanes = _mm512_mask_mov_epi32(three, highs, high);
            lanes = _mm512_mask_mov_epi32(lanes, lows, tail);
            lanes = _mm512_mask_mov_epi32(lanes, static_cast<__mmask16>(~m.nonAscii >> (16 * half)), u);
            lanes = _mm512_mask_mov_epi32(lanes,
                                          static_cast<__mmask16>(m.nonAscii >> (16 * half)) &
                                              static_cast<__mmask16>(~m.wide >> (16 * half)),
                                          two);
            // Which of each lane's four bytes it keeps: the first always, the second from U+0080, the
            // third from U+0800.
            __m512i keep = _mm512_set1_epi32(0xff);
            keep = _mm512_mask_mov_epi32(keep, more, _mm512_set1_epi32(0xffff));
            keep = _mm512_mask_mov_epi32(keep, most, _mm512_set1_epi32(0xffffff));
            // Gives one bit for each nonzero byte of `keep`, lowest byte first. A lane holding
            // FFFF contributes the bits 0011, so its first two bytes survive.
            const __mmask64 bytes = _mm512_test_epi8_mask(keep, keep);
            // The full 64 bytes are written while `out` moves by 48 at most, and the second half
            // overwrites the surplus of the first. Its own store can end 112 bytes after the
            // block's start, so that much room is needed.
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(bytes, lanes));
            out += __builtin_popcountll(bytes);
        }
        return out;
    }
};

// Looks for the same five units as Avx2Breaks. The compares give one bit per unit in order, so
// there is no pack to undo, and the unsigned 32-bit mask widens to 64 bits with zeros.
struct Avx512Breaks {
    static constexpr std::size_t kUnits = 32;
    static std::uint64_t Breaks(const char16_t* p) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask32 cr = _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(u'\r'));
        const __mmask32 lf = _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(u'\n'));
        const __mmask32 ps = _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(0x2029));
        const __mmask32 fdd =
            _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, _mm512_set1_epi16(static_cast<short>(0xfffe))),
                                    _mm512_set1_epi16(static_cast<short>(0xfdd0)));
        return cr | lf | ps | fdd;
    }
};

// Takes the top bit of each of 64 bytes straight into the mask; zero means the block is all ASCII.
struct Avx512Ascii {
    static constexpr std::size_t kBytes = 64;
    static std::uint64_t HighBytes(const unsigned char* p) {
        return _mm512_movepi8_mask(_mm512_loadu_si512(p));
    }
};

// Adds up each unit's decimal digits beyond the first and moves `i` past the whole blocks, leaving
// fewer than 32 units for the caller. `i` must not exceed `size`, or the unsigned subtraction
// would wrap.
struct Avx512Length {
    static std::size_t ExtraDigits(const char16_t* text, std::size_t size, std::size_t& i) {
        // Unsigned compares give masks; each adds one to its lanes, at most 4 a round, 8,000 rounds.
        const __m512i ones = _mm512_set1_epi16(1);
        // These are the smallest numbers with two, three, four and five digits, compared with "at
        // least". 10000 reaches all four and counts 4; 9999 reaches three.
        const __m512i thresholds[4] = {_mm512_set1_epi16(10), _mm512_set1_epi16(100), _mm512_set1_epi16(1000),
                                       _mm512_set1_epi16(10000)};
        constexpr std::size_t kRounds = 8000;
        std::size_t total = 0;
        while (size - i >= 32) {
            // Without this cap a lane could pass 32,767 and be read as negative by the signed
            // multiply-add that follows; 8,000 rounds reach 32,000 at most.
            const std::size_t rounds = kRounds < (size - i) / 32 ? kRounds : (size - i) / 32;
            __m512i extra = _mm512_setzero_si512();
            for (std::size_t r = 0; r < rounds; ++r, i += 32) {
                const __m512i units = _mm512_loadu_si512(text + i);
                for (const __m512i& threshold : thresholds)
                    extra =
                        _mm512_mask_add_epi16(extra, _mm512_cmpge_epu16_mask(units, threshold), extra, ones);
            }
            // `ones` serves here as the multiplier that widens pairs of counts to 32 bits. A full
            // round sums to at most 32 * 32,000 = 1,024,000, well within them.
            total += static_cast<std::uint32_t>(_mm512_reduce_add_epi32(_mm512_madd_epi16(extra, ones)));
        }
        return total;
    }
};

}  // namespace

// Passes the AVX-512 block operations to the shared loop, whose template is included in the
// anonymous namespace above. That keeps this instantiation local to the file, so code meant for
// other processors cannot be linked to it; the functions below depend on this too.
char* ReadUtf8Avx512(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                     const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept {
    return ReadUtf8Windows<Avx512>(bytes, size, used, out, rows, lengths, pairs);
}

char* WriteUtf8Avx512(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept {
    return WriteUtf8Units<Avx512Writer>(units, count, used, out);
}

std::size_t NextBreakAvx512(const char16_t* text, std::size_t size, std::size_t from) noexcept {
    return FindNextBreak<Avx512Breaks>(text, size, from);
}

std::size_t AsciiPrefixAvx512(const unsigned char* bytes, std::size_t size) noexcept {
    return FindAsciiPrefix<Avx512Ascii>(bytes, size);
}

std::size_t EncodedLengthAvx512(const char16_t* text, std::size_t size) noexcept {
    return CountEncodedLength<Avx512Length>(text, size);
}

}  // namespace conversion::detail
