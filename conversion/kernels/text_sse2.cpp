// The text kernels on 16-byte SSE2 vectors: every x86-64 processor has them, and most i386 ones.
#include <emmintrin.h>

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

// Bytes compared as signed: 80..BF are -128..-65, so "a continuation" is "less than -64".
struct Sse2 {
    // Reads 32 bytes from p; byte k answers to bit k of each mask.
    static Masks Classify(const unsigned char* p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        // Runs one test on both vectors. movemask takes the top bit of each byte, so a test must
        // leave its answer there: a compare does, with all ones or zeros.
        auto both = [&](auto test) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(test(a))) |
                   (static_cast<std::uint32_t>(_mm_movemask_epi8(test(b))) << 16);
        };
        Masks m;
        // The top bit is the answer itself, so no compare is needed.
        m.high = both([](__m128i v) { return v; });
        m.continuation = both([](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); });
        // -96 is 0xa0, so this takes 80..9F. ASCII bytes are not negative and fail every such
        // "less than" test, so no AND with `high` is needed.
        m.belowA0 = both([](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-96)); });
        m.three = both([](__m128i v) {
            return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(-16)), _mm_set1_epi8(-32));
        });
        // -17 is 0xef and -11 is 0xf5, both left out, which leaves F0..F4.
        m.four = both([](__m128i v) {
            return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)),
                                 _mm_cmplt_epi8(v, _mm_set1_epi8(-11)));
        });
        // Bytes that no well-formed UTF-8 holds: above -12 (0xf4) lie F5..FF, and clearing the
        // lowest bit lets one compare find C0 and C1.
        m.special = both([](__m128i v) {
            return _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-12)),
                                _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(-2)), _mm_set1_epi8(-64)));
        });
        m.f0 = both([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(-16)); });
        m.f4 = both([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(-12)); });
        // -112 is 0x90. With belowA0 it splits the continuation bytes where the second byte's
        // range changes after E0, ED, F0 and F4, the leads found singly here.
        m.below90 = both([](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-112)); });
        m.e0 = both([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(-32)); });
        m.ed = both([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(-19)); });
        // The test for F5..FF takes every ASCII byte too.
        m.special &= m.high;
        return m;
    }

    // Eight positions at a time in 16-bit lanes, from the lead and the two bytes after it; then every
    // unit is written and only a kept one moves the end on.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i six = _mm_set1_epi16(0x3f);
        const __m128i laneBits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
        std::size_t n = 0;
        for (int half = 0; half < 2; ++half) {
            const __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half + 1));
            // For the second half this load ends at p[33], so 34 bytes must be readable, two past
            // the window.
            const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half + 2));
            for (int part = 0; part < 2; ++part) {
                // Interleaving with zero widens bytes to 16-bit lanes: the low unpack takes
                // positions 0 to 7 of the vector, the high one 8 to 15.
                const __m128i b0 = part == 0 ? _mm_unpacklo_epi8(lead, zero) : _mm_unpackhi_epi8(lead, zero);
                const __m128i b1 =
                    part == 0 ? _mm_unpacklo_epi8(second, zero) : _mm_unpackhi_epi8(second, zero);
                const __m128i b2 =
                    part == 0 ? _mm_unpacklo_epi8(third, zero) : _mm_unpackhi_epi8(third, zero);
                const __m128i tail1 = _mm_and_si128(b1, six);
                const __m128i tail2 = _mm_and_si128(b2, six);
                // D0 96 gives 0x10 << 6 | 0x16 = U+0416.
                const __m128i two =
                    _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1f)), 6), tail1);
                // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
                const __m128i three =
                    _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(tail1, 6)), tail2);
                // The high surrogate. 0xd7c0 is 0xd800 less 0x40, which takes off the code point's
                // 0x10000, and the sum may carry, so it is added, not ORed. F4 8F BF BF gives
                // 0x43f here, and so 0xdbff.
                const __m128i high = _mm_add_epi16(
                    _mm_set1_epi16(static_cast<short>(0xd7c0)),
                    _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(7)), 8),
                                              _mm_slli_epi16(tail1, 2)),
                                 _mm_srli_epi16(tail2, 4)));
                // The low surrogate, made in the lane of the sequence's second byte, from the
                // third and fourth after it. For F4 8F BF BF that is 0x3c0 | 0x3f, and so 0xdfff.
                const __m128i low = _mm_or_si128(
                    _mm_set1_epi16(static_cast<short>(0xdc00)),
                    _mm_or_si128(_mm_slli_epi16(_mm_and_si128(tail1, _mm_set1_epi16(0x0f)), 6), tail2));
                // The compares are signed, which does no harm here: a widened byte is at most 255.
                const __m128i isOne = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
                const __m128i isTwo = _mm_cmplt_epi16(b0, _mm_set1_epi16(0xe0));
                const __m128i isThree = _mm_cmplt_epi16(b0, _mm_set1_epi16(0xf0));
                const int shift = 16 * half + 8 * part;
                // Repeats eight bits of `pairs` in every lane and keeps in each only its own bit;
                // the lane becomes all ones if that bit is set.
                const __m128i isLow = _mm_cmpeq_epi16(
                    _mm_and_si128(_mm_set1_epi16(static_cast<short>((pairs >> shift) & 0xffu)), laneBits),
                    laneBits);
                // SSE2 has no blend, so each choice is an AND and an AND-NOT. Later ones override
                // earlier ones, so the bounds must fall. `isLow` is last, since its lane holds a
                // continuation byte, which `isTwo` would claim.
                __m128i unit = _mm_or_si128(_mm_and_si128(isThree, three), _mm_andnot_si128(isThree, high));
                unit = _mm_or_si128(_mm_and_si128(isTwo, two), _mm_andnot_si128(isTwo, unit));
                unit = _mm_or_si128(_mm_and_si128(isOne, b0), _mm_andnot_si128(isOne, unit));
                unit = _mm_or_si128(_mm_and_si128(isLow, low), _mm_andnot_si128(isLow, unit));
                alignas(16) std::uint16_t lanes[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), unit);
                for (int k = 0; k < 8; ++k) {
                    // With bits 0 and 2 of `keep` set, lane 1 is written to units[1] and lane 2
                    // then replaces it. n is at most 31 at any write, so `units` needs room for 32
                    // even if few are kept.
                    units[n] = lanes[k];
                    n += keep >> (shift + k) & 1u;
                }
            }
        }
        return n;
    }

    // Zero-extends 32 bytes to 32 units. This decodes them only if all are ASCII, as bytes of
    // longer sequences would each become a unit.
    static void Widen(const unsigned char* p, std::uint16_t* units) {
        const __m128i zero = _mm_setzero_si128();
        for (int half = 0; half < 2; ++half) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 16 * half), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 16 * half + 8), _mm_unpackhi_epi8(v, zero));
        }
    }
};

// Sixteen units a block in two vectors.
struct Sse2Writer {
    static constexpr std::size_t kUnits = 16;

    // Takes two compare results. Signed saturation packs a lane of -1 to 0xff and one of 0 to 0,
    // so each unit leaves one byte and one bit, those of `a` in the low eight. Lanes that are not
    // all ones or zeros could give a wrong bit.
    static std::uint64_t Bits(__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    }

    static UnitMasks Classify(const char16_t* p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m128i zero = _mm_setzero_si128();
        const __m128i all = _mm_set1_epi16(-1);
        // Finds the units that share a bit with the constant. SSE2 compares only for equality or
        // order, so the test is for none in common, then inverted.
        auto some = [&](short bits) {
            const __m128i m = _mm_set1_epi16(bits);
            return Bits(_mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(a, m), zero), all),
                        _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(b, m), zero), all));
        };
        UnitMasks m{};
        m.nonAscii = some(static_cast<short>(0xff80));
        // Units below U+0080 belong to no other mask, so the zeros from the initialiser stand.
        if (m.nonAscii == 0)
            return m;
        // Surrogates are in this mask too; WriteBlock depends on that for the three bytes of a
        // high one.
        m.wide = some(static_cast<short>(0xf800));
        const __m128i top = _mm_set1_epi16(static_cast<short>(0xfc00));
        auto is = [&](int value) {
            const __m128i v = _mm_set1_epi16(static_cast<short>(value));
            return Bits(_mm_cmpeq_epi16(_mm_and_si128(a, top), v), _mm_cmpeq_epi16(_mm_and_si128(b, top), v));
        };
        m.high = is(0xd800);
        m.low = is(0xdc00);
        return m;
    }

    // Meant for units below 0x80, which pass through the pack unchanged. Above 0xff it saturates
    // instead of cutting: U+0141 would become 0xff.
    static char* WriteAscii(const char16_t* p, char* out) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
        return out + kUnits;
    }

    // Chooses bit by bit, so each lane of the mask has to be all ones or all zeros, as the
    // compares make it.
    static __m128i Select(__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }

    // The bytes of four units, as Utf8Lane makes them.
    static __m128i Lanes(__m128i u, __m128i next) {
        const __m128i six = _mm_set1_epi32(0x3f);
        const __m128i mark = _mm_set1_epi32(0x80);
        const __m128i tail = _mm_or_si128(mark, _mm_and_si128(u, six));
        const __m128i middle = _mm_or_si128(mark, _mm_and_si128(_mm_srli_epi32(u, 6), six));
        // The first byte sits in the lowest bits, which x86 stores first: U+0416 gives 0x96d0,
        // stored as D0 96.
        const __m128i two =
            _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xc0), _mm_srli_epi32(u, 6)), _mm_slli_epi32(tail, 8));
        const __m128i three =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xe0), _mm_srli_epi32(u, 12)),
                                      _mm_slli_epi32(middle, 8)),
                         _mm_slli_epi32(tail, 16));
        // The high unit's lane makes the first three bytes of a pair's four, and the low unit's
        // lane the last one. Adding 0x40 restores the 0x10000 that UTF-16 leaves out. DBFF gives
        // 0x43f, hence F4 and 8F.
        const __m128i top = _mm_add_epi32(_mm_and_si128(u, _mm_set1_epi32(0x3ff)), _mm_set1_epi32(0x40));
        const __m128i first = _mm_or_si128(_mm_set1_epi32(0xf0), _mm_srli_epi32(top, 8));
        const __m128i second = _mm_or_si128(mark, _mm_and_si128(_mm_srli_epi32(top, 2), six));
        // This byte needs both units: two bits of the high one and four of `next`. DBFF DFFF gives
        // 0x80 | 0x30 | 0x0f = 0xbf.
        const __m128i third =
            _mm_or_si128(_mm_or_si128(mark, _mm_slli_epi32(_mm_and_si128(top, _mm_set1_epi32(3)), 4)),
                         _mm_and_si128(_mm_srli_epi32(next, 6), _mm_set1_epi32(0x0f)));
        const __m128i high =
            _mm_or_si128(_mm_or_si128(first, _mm_slli_epi32(second, 8)), _mm_slli_epi32(third, 16));
        const __m128i surrogateBits = _mm_and_si128(u, _mm_set1_epi32(0xfc00));
        __m128i lanes = Select(_mm_cmpeq_epi32(surrogateBits, _mm_set1_epi32(0xd800)), high, three);
        // A low surrogate is only the closing byte of its pair, already in `tail`. The bytes are
        // well formed only if the unit before was a high one.
        lanes = Select(_mm_cmpeq_epi32(surrogateBits, _mm_set1_epi32(0xdc00)), tail, lanes);
        // Lanes hold units widened with zeros, never negative, so the signed compare is right. The
        // test for 0x80 follows because those units pass this one too.
        lanes = Select(_mm_cmplt_epi32(u, _mm_set1_epi32(0x800)), two, lanes);
        return Select(_mm_cmplt_epi32(u, _mm_set1_epi32(0x80)), u, lanes);
    }

    // SSE2 has no byte shuffle: the lanes are made four at a time in a vector, and each is stored
    // whole, the next written over its unused bytes.
    static char* WriteBlock(const char16_t* p, const UnitMasks& m, char* out) {
        const __m128i zero = _mm_setzero_si128();
        // Each mask adds one byte to a lane's length of one, and low surrogates are taken out of
        // both, as they give a single byte.
        const std::uint64_t more = m.nonAscii & ~m.low;
        const std::uint64_t most = m.wide & ~m.low;
        for (unsigned half = 0; half < 2; ++half) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * half));
            // The unit after each one. In the second half this reads p[16], one past the block.
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * half + 1));
            alignas(16) std::uint32_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                            Lanes(_mm_unpacklo_epi16(u, zero), _mm_unpacklo_epi16(next, zero)));
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4),
                            Lanes(_mm_unpackhi_epi16(u, zero), _mm_unpackhi_epi16(next, zero)));
            for (unsigned k = 0; k < 8; ++k) {
                const unsigned lane = 8 * half + k;
                // Four bytes are copied though a lane has at most three. U+0416 writes D0 96 and
                // two zeros, out moves by 2, and the next lane covers the zeros. The last copy may
                // start 45 bytes in, so `out` needs room for 49.
                std::memcpy(out, &lanes[k], sizeof lanes[k]);
                out += 1 + ((more >> lane) & 1) + ((most >> lane) & 1);
            }
        }
        return out;
    }
};

// Marks CR, LF, U+2029, U+FDD0 and U+FDD1, with bit k for unit k.
struct Sse2Breaks {
    static constexpr std::size_t kUnits = 16;
    static std::uint64_t Breaks(const char16_t* p) {
        auto lanes = [](__m128i v) {
            const __m128i cr = _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\r'));
            const __m128i lf = _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\n'));
            const __m128i ps = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x2029));
            // The mask drops the lowest bit, so U+FDD0 and U+FDD1 both match with one compare.
            const __m128i fdd = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xfffe))),
                                                _mm_set1_epi16(static_cast<short>(0xfdd0)));
            return _mm_or_si128(_mm_or_si128(cr, lf), _mm_or_si128(ps, fdd));
        };
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        // The pack keeps the order of the units and leaves one byte for each, so movemask gives
        // one bit a unit, not two.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes(a), lanes(b))));
    }
};

struct Sse2Ascii {
    static constexpr std::size_t kBytes = 64;
    static std::uint64_t HighBytes(const unsigned char* p) {
        std::uint64_t high = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            // movemask already reads the top bits, so no compare is needed. The mask is widened to
            // 64 bits before the shift, which reaches 48.
            high |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(v))} << (16 * k);
        }
        return high;
    }
};

struct Sse2Length {
    // Counts each unit's decimal digits after the first, so 10000 counts 4. i moves on by eights
    // and fewer than eight units are left for the caller. i must not be above size on entry, or
    // the unsigned subtraction wraps.
    static std::size_t ExtraDigits(const char16_t* text, std::size_t size, std::size_t& i) {
        // 16-bit lanes compare as signed numbers; flipping the top bit makes that order the unsigned one.
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        // The compare is "greater than", so each bound is one less than the power of ten, and it
        // is flipped like the units: 10 becomes 0x800a, which is above 0x8009.
        const __m128i thresholds[4] = {_mm_set1_epi16(static_cast<short>(9 ^ 0x8000)),
                                       _mm_set1_epi16(static_cast<short>(99 ^ 0x8000)),
                                       _mm_set1_epi16(static_cast<short>(999 ^ 0x8000)),
                                       _mm_set1_epi16(static_cast<short>(9999 ^ 0x8000))};
        // Each lane gains at most 4 a round, so 8,000 rounds stay within a signed 16-bit lane.
        constexpr std::size_t kRounds = 8000;
        std::size_t total = 0;
        while (size - i >= 8) {
            const std::size_t rounds = kRounds < (size - i) / 8 ? kRounds : (size - i) / 8;
            // The counters start again at zero for each batch, after the last batch has been added
            // to the total.
            __m128i extra = _mm_setzero_si128();
            for (std::size_t r = 0; r < rounds; ++r, i += 8) {
                const __m128i units =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), flip);
                // A compare that holds is -1, so subtracting it adds one.
                for (const __m128i& threshold : thresholds)
                    extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(units, threshold));
            }
            // Multiplying by one and adding neighbours turns eight 16-bit counters into four
            // 32-bit sums. It reads the counters as signed, so they must stay below 32,768.
            __m128i sums = _mm_madd_epi16(extra, _mm_set1_epi16(1));
            // Adds the two halves of the vector, then the two neighbours, until the lowest lane
            // holds all eight counters, at most 256,000.
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
            total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
        }
        return total;
    }
};

}  // namespace

// The templates are included in the unnamed namespace, so these instances belong to this file
// alone, and the functions from here on are what other files can call.
char* ReadUtf8Sse2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept {
    return ReadUtf8Windows<Sse2>(bytes, size, used, out, rows, lengths, pairs);
}

char* WriteUtf8Sse2(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept {
    return WriteUtf8Units<Sse2Writer>(units, count, used, out);
}

std::size_t NextBreakSse2(const char16_t* text, std::size_t size, std::size_t from) noexcept {
    return FindNextBreak<Sse2Breaks>(text, size, from);
}

std::size_t AsciiPrefixSse2(const unsigned char* bytes, std::size_t size) noexcept {
    return FindAsciiPrefix<Sse2Ascii>(bytes, size);
}

// Sse2Length handles whole groups of eight units, and the loop in CountEncodedLength what remains.
std::size_t EncodedLengthSse2(const char16_t* text, std::size_t size) noexcept {
    return CountEncodedLength<Sse2Length>(text, size);
}

}  // namespace conversion::detail
