// 64 code units a window, with AVX2. This file alone is compiled for AVX2, and its kernel is taken only
// on a processor that has it.
//
// Like the AVX-512 kernel, this one walks a run of plain references ("&#", one to five decimal digits,
// ";") in fixed steps, so that consecutive windows overlap in the processor instead of each waiting for
// where the last reference of the one before ended. AVX2 has no compress instruction, so the numbers are
// gathered another way: a reference takes at least four units, so each aligned group of four units of
// a window holds at most one ";". Every unit's number as if a ";" stood there is summed into its group,
// with the units that are not ";" counting as 0, which leaves each group with the number of the
// reference that ends in it; one shuffle from a table then packs the groups that have a ";". The shape
// of a window is checked 64 units at a time, its numbers are read in two halves of 32.
#include <immintrin.h>

#include "conversion/generic/decode_loop.h"

namespace conversion::detail {
namespace {

constexpr std::size_t kHalfUnits = 32;  // one 256-bit vector of the units as bytes
constexpr std::size_t kWindowUnits = 2 * kHalfUnits;
constexpr int kGroups = 8;  // of four units each, in a half

// For each choice of groups (bit q for group q), the byte indices that bring the chosen groups' 16-bit
// numbers to the front, in order.
struct GroupShuffles {
    alignas(16) std::uint8_t bytes[256][16];
    std::uint8_t counts[256];
};

constexpr GroupShuffles MakeGroupShuffles() {
    GroupShuffles s{};
    for (int groups = 0; groups < 256; ++groups) {
        int count = 0;
        for (int q = 0; q < kGroups; ++q) {
            if ((groups >> q & 1) != 0) {
                s.bytes[groups][2 * count] = static_cast<std::uint8_t>(2 * q);
                s.bytes[groups][2 * count + 1] = static_cast<std::uint8_t>(2 * q + 1);
                ++count;
            }
        }
        for (int i = 2 * count; i < 16; ++i)
            s.bytes[groups][i] = 0x80;  // a zero unit, never written out
        s.counts[groups] = static_cast<std::uint8_t>(count);
    }
    return s;
}
alignas(64) constexpr GroupShuffles kGroupShuffles = MakeGroupShuffles();

// 32 units as bytes, in order: a unit above 255 becomes 255 and one above 32767 becomes 0, neither of
// which is a unit of the format, so every test of a unit can be made on its byte.
inline __m256i LoadBytes(const char16_t* units) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 16));
    // Packing works within 128-bit halves; the permutation puts the units back in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), _MM_SHUFFLE(3, 1, 2, 0));
}

inline std::uint32_t Bits(__m256i lanes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
}

// `bytes` moved up by N places, the places below N filled with the last bytes of `before`.
template <int N>
inline __m256i ShiftIn(__m256i bytes, __m256i before) {
    return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 16 - N);
}

// Bit p for each unit p of the 64 that cannot be where it stands in a run of plain references, from
// their ";", "&", "#" and digit units and the ";" units of the 64 before (every look back reaches only
// into those).
inline std::uint64_t OutOfShape(std::uint64_t closers, std::uint64_t amps, std::uint64_t hashes,
                                std::uint64_t digits, std::uint64_t closers_before) {
    // Each look back: the window's own units moved up, the last ones of the 64 before moved in below.
    const std::uint64_t starts = closers << 1 | closers_before >> 63;  // a ";" one unit back
    const std::uint64_t seconds = closers << 2 | closers_before >> 62;
    const std::uint64_t empty = (closers << 3 | closers_before >> 61) & closers;
    // Eight units in a row without a ";" are a body of six digits or more: `near` marks the units with a
    // ";" at most seven back, among the window's own and (for the first seven) among those before.
    std::uint64_t near = closers | closers << 1;
    near |= near << 2;
    near |= near << 4;
    std::uint64_t near_before = closers_before >> 57;
    near_before |= near_before >> 1;
    near_before |= near_before >> 2;
    near_before |= near_before >> 4;
    near |= near_before;
    // The units' classes never overlap, so each position is in shape exactly when its class is the one
    // its place asks for: "&" at starts, "#" at seconds, and a digit in the body (what is none of
    // starts, seconds and ";"), which is where `digits` and `other` differ.
    const std::uint64_t other = starts | seconds | closers;
    return (starts ^ amps) | (seconds ^ hashes) | empty | ~((digits ^ other) & near);
}

// Byte p all ones where bit p of `bits` is set.
inline __m256i BytesOfBits(std::uint32_t bits) {
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                             2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The parts of the number of a reference whose ";" stands at unit p: the two digits at p-2 and p-1
// (`ones`), the two at p-4 and p-3 (`hundreds`) and the one at p-5 (`ten_thousands`), read as 0 where
// they are "&", "#" or ";". The fifth unit back is a digit of the reference before when this one has a
// single digit, so it counts only where the fourth back is a digit too.
struct NumberParts {
    __m256i ones, hundreds, ten_thousands;
};

// Each group's sum of the parts at its units marked (all ones) in `closers`, as a 32-bit number; its
// low 16 bits are the unit of the reference ending there. The marks themselves are the multipliers:
// as signed bytes they are -1, which the weights of the second step turn back.
inline __m256i GroupNumbers(const NumberParts& parts, __m256i closers) {
    const __m256i ones = _mm256_madd_epi16(_mm256_maddubs_epi16(parts.ones, closers), _mm256_set1_epi16(-1));
    const __m256i hundreds =
        _mm256_madd_epi16(_mm256_maddubs_epi16(parts.hundreds, closers), _mm256_set1_epi16(-100));
    const __m256i ten_thousands =
        _mm256_madd_epi16(_mm256_maddubs_epi16(parts.ten_thousands, closers), _mm256_set1_epi16(-10000));
    return _mm256_add_epi32(_mm256_add_epi32(ones, hundreds), ten_thousands);
}

// The chosen groups' units, first to last, in the low units of the result.
inline __m128i PackGroups(__m256i numbers, unsigned groups) {
    // The low 16 bits of each group's number, the four of each half in that half's low 64 bits.
    const __m256i words = _mm256_shuffle_epi8(
        numbers, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                  12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m128i eight = _mm256_castsi256_si128(_mm256_permute4x64_epi64(words, _MM_SHUFFLE(3, 1, 2, 0)));
    return _mm_shuffle_epi8(eight,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupShuffles.bytes[groups])));
}

// The groups of four units that hold a marked unit.
inline unsigned MarkedGroups(__m256i closers) {
    const __m256i empty = _mm256_cmpeq_epi32(closers, _mm256_setzero_si256());
    return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(empty))) & 0xFFu;
}

// Writes the first `count` units of `units` and nothing after them.
inline void WriteExactly(__m128i units, unsigned count, char16_t*& out) {
    alignas(16) char16_t staged[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(staged), units);
    for (unsigned i = 0; i < count; ++i)
        out[i] = staged[i];
    out += count;
}

// One half of a window: its 32 units classified.
struct Half {
    __m256i closers;      // all ones at ";"
    __m256i digit_lanes;  // all ones at "0".."9"
    __m256i digits;       // the digits' values, 0 elsewhere
};

inline Half Classify(const __m256i bytes) {
    // "0".."9" are exactly the bytes whose distance from "0", unsigned, is at most 9.
    const __m256i from_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i digit_lanes = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, _mm256_set1_epi8(9)), from_zero);
    return {_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(';')), digit_lanes,
            _mm256_and_si256(from_zero, digit_lanes)};
}

inline std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{low} | std::uint64_t{high} << 32;
}

// What the half before held, for the looks back.
struct Before {
    __m256i digits, pairs, fifths;
};

// The half's number parts; `before` becomes the half's own.
inline NumberParts PartsOf(const Half& half, Before& before) {
    const __m256i times_ten = _mm256_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0, 0, 10,
                                               20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
    // pairs: the two-digit number ending at each unit; fifths: the digit before each digit.
    const __m256i previous = ShiftIn<1>(half.digits, before.digits);
    const __m256i pairs = _mm256_add_epi8(half.digits, _mm256_shuffle_epi8(times_ten, previous));
    const __m256i fifths = _mm256_and_si256(previous, half.digit_lanes);
    const NumberParts parts{ShiftIn<1>(pairs, before.pairs), ShiftIn<3>(pairs, before.pairs),
                            ShiftIn<4>(fifths, before.fifths)};
    before = {half.digits, pairs, fifths};
    return parts;
}

// The units of the references whose ";" is marked in `closers` (32 bits), packed, and how many.
inline __m128i PackMarked(const NumberParts& parts, std::uint32_t closers, unsigned& count) {
    const __m256i marks = BytesOfBits(closers);
    const unsigned groups = MarkedGroups(marks);
    count = kGroupShuffles.counts[groups];
    return PackGroups(GroupNumbers(parts, marks), groups);
}

// Decodes the plain references that stand back to back from `text + pos` on, before `text + size`,
// and writes their units to `out`. Returns the number of units they take, 0 when the text does not
// start with one there. Nothing before `pos` is read: the run starts as if a ";" stood just before it.
//
// Every unit is checked against the shape of such references in the window that holds it, and a
// reference's number is written in the window that holds its ";". The run so ends at the last ";"
// before the first unit out of shape, or before the units after the last whole window, which the
// general loop then reads.
//
// A half of a run that goes on has at least four ";" (every eight units in a row hold one) and at most
// eight, and its eight units are written with one 16-byte store, whose units past its own are written
// again by the next half. So that nothing is ever written past the last reference of the run, a
// window's second half is stored only once the next window is known to be whole; the last window of
// a run is written unit by unit. No store reaches past DecodedCapacity(size) either: the references
// before a half take at least four units each, so at most at / 4 of them stand before the half at
// `at`, and at + 32 <= size.
inline std::size_t DecodeRun(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) {
    // Nothing before the run, and a ";" just before it.
    Before before{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::uint64_t closers_before = std::uint64_t{1} << 63;

    // `out` itself may be written by the vector stores as far as the compiler knows, so it would be
    // read back from memory after each of them: the run writes through a copy.
    char16_t* to = out;
    __m128i pending = _mm_setzero_si128();
    unsigned pending_count = 0;
    // The ";" of the whole references of the window where a unit out of shape was found.
    std::uint64_t last_closers = 0;
    std::size_t at = pos;
    for (; size - at >= kWindowUnits; at += kWindowUnits) {
        const __m256i low_bytes = LoadBytes(text + at);
        const __m256i high_bytes = LoadBytes(text + at + kHalfUnits);
        const Half low = Classify(low_bytes);
        const Half high = Classify(high_bytes);
        const std::uint64_t closers = Join(Bits(low.closers), Bits(high.closers));
        const std::uint64_t out_of_shape =
            OutOfShape(closers,
                       Join(Bits(_mm256_cmpeq_epi8(low_bytes, _mm256_set1_epi8('&'))),
                            Bits(_mm256_cmpeq_epi8(high_bytes, _mm256_set1_epi8('&')))),
                       Join(Bits(_mm256_cmpeq_epi8(low_bytes, _mm256_set1_epi8('#'))),
                            Bits(_mm256_cmpeq_epi8(high_bytes, _mm256_set1_epi8('#')))),
                       Join(Bits(low.digit_lanes), Bits(high.digit_lanes)), closers_before);
        const NumberParts low_parts = PartsOf(low, before);
        const NumberParts high_parts = PartsOf(high, before);

        if (out_of_shape != 0) {
            // Only the references whose ";" comes before the first unit out of shape are whole ones.
            last_closers = closers & ((out_of_shape & (0 - out_of_shape)) - 1);
            WriteExactly(pending, pending_count, to);
            pending_count = 0;
            unsigned count = 0;
            if (static_cast<std::uint32_t>(last_closers) != 0) {
                const __m128i units = PackMarked(low_parts, static_cast<std::uint32_t>(last_closers), count);
                WriteExactly(units, count, to);
            }
            if ((last_closers >> 32) != 0) {
                const __m128i units =
                    PackMarked(high_parts, static_cast<std::uint32_t>(last_closers >> 32), count);
                WriteExactly(units, count, to);
            }
            break;
        }

        if (pending_count != 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pending);
            to += pending_count;
        }
        const unsigned low_groups = MarkedGroups(low.closers);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         PackGroups(GroupNumbers(low_parts, low.closers), low_groups));
        to += kGroupShuffles.counts[low_groups];
        const unsigned high_groups = MarkedGroups(high.closers);
        pending = PackGroups(GroupNumbers(high_parts, high.closers), high_groups);
        pending_count = kGroupShuffles.counts[high_groups];
        closers_before = closers;
    }
    WriteExactly(pending, pending_count, to);
    out = to;
    // The run ends after the last ";" of the last window that added to it. The bit scan is made once
    // here: for each window it would cost some processors more than the rest of the window's scalar work.
    if (last_closers != 0)
        return at + static_cast<std::size_t>(HighestBit(last_closers)) + 1 - pos;
    if (at == pos)
        return 0;
    return at - kWindowUnits + static_cast<std::size_t>(HighestBit(closers_before)) + 1 - pos;
}

struct Avx2Blocks {
    static constexpr std::size_t kUnitsBefore = 0;
    static constexpr std::size_t kInputNeeded = kWindowUnits;
    std::size_t operator()(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) const {
        return DecodeRun(text, pos, size, out);
    }
};

}  // namespace

char16_t* DecodeAvx2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, Avx2Blocks{});
}

}  // namespace conversion::detail
