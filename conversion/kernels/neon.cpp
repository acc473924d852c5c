// 16 code units a window, with the NEON every arm64 processor has. Built only where the compiler
// targets little-endian arm64 (see conversion/CMakeLists.txt), and then always chosen.
//
// The algorithm is the AVX2 kernel's: a run of plain references ("&#", one to five decimal digits, ";")
// is walked in fixed steps; each aligned group of four units holds at most one ";", since a reference
// takes at least four, and every unit's number as if a ";" stood there is summed into its group with
// the units that are not ";" counting as 0, which leaves each group with the number of the reference
// ending in it. A table lookup then packs the groups that hold one. NEON has no single-bit mask of a
// comparison; the narrowing shift used here gives four bits a unit, which the shape check works on as
// it would on one.
#include <arm_neon.h>

#include "conversion/generic/decode_loop.h"

namespace conversion::detail {
namespace {

constexpr std::size_t kWindowUnits = 16;
constexpr int kGroups = 4;  // of four units each
constexpr int kBitsPerUnit = 4;

// For each choice of groups (bit q for group q), the byte indices that bring the chosen groups' 16-bit
// numbers to the front, in order, and how many there are.
struct GroupShuffles {
    alignas(8) std::uint8_t bytes[16][8];
    std::uint8_t counts[16];
};

constexpr GroupShuffles MakeGroupShuffles() {
    GroupShuffles s{};
    for (int groups = 0; groups < 16; ++groups) {
        int count = 0;
        for (int q = 0; q < kGroups; ++q) {
            if ((groups >> q & 1) != 0) {
                s.bytes[groups][2 * count] = static_cast<std::uint8_t>(2 * q);
                s.bytes[groups][2 * count + 1] = static_cast<std::uint8_t>(2 * q + 1);
                ++count;
            }
        }
        for (int i = 2 * count; i < 8; ++i)
            s.bytes[groups][i] = 0xFF;  // out of the table: a zero unit, never written out
        s.counts[groups] = static_cast<std::uint8_t>(count);
    }
    return s;
}
constexpr GroupShuffles kGroupShuffles = MakeGroupShuffles();

// 16 units as bytes, in order: a unit above 255 becomes 255, which is no unit of the format, so every
// test of a unit can be made on its byte.
inline uint8x16_t LoadBytes(const char16_t* units) {
    const uint16x8_t low = vld1q_u16(reinterpret_cast<const std::uint16_t*>(units));
    const uint16x8_t high = vld1q_u16(reinterpret_cast<const std::uint16_t*>(units + 8));
    return vqmovn_high_u16(vqmovn_u16(low), high);
}

// Four bits a unit, all set where the unit's byte lane is.
inline std::uint64_t Bits(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

// `bytes` moved up by N places, the places below N filled with the last bytes of `before`.
template <int N>
inline uint8x16_t ShiftIn(uint8x16_t bytes, uint8x16_t before) {
    return vextq_u8(before, bytes, 16 - N);
}

// The units of the window that cannot be where they stand in a run of plain references (four bits a
// unit), from its ";", "&", "#" and digit units and the ";" units of the window before.
inline std::uint64_t OutOfShape(std::uint64_t closers, std::uint64_t amps, std::uint64_t hashes,
                                std::uint64_t digits, std::uint64_t closers_before) {
    using Both = unsigned __int128;
    const Both all = Both{closers} << 64 | closers_before;
    const auto back = [all](int units) {
        return static_cast<std::uint64_t>(all >> (64 - kBitsPerUnit * units));
    };
    const std::uint64_t starts = back(1);  // a ";" one unit back
    const std::uint64_t seconds = back(2);
    const std::uint64_t empty = back(3) & closers;
    // Eight units in a row without a ";" are a body of six digits or more.
    Both near = all | all << kBitsPerUnit;
    near |= near << 2 * kBitsPerUnit;
    near |= near << 4 * kBitsPerUnit;
    // The units' classes never overlap, so each unit is in shape exactly when its class is the one its
    // place asks for: "&" at starts, "#" at seconds, and a digit in the body (what is none of starts,
    // seconds and ";"), which is where `digits` and `other` differ.
    const std::uint64_t other = starts | seconds | closers;
    return (starts ^ amps) | (seconds ^ hashes) | empty |
           ~((digits ^ other) & static_cast<std::uint64_t>(near >> 64));
}

// The parts of the number of a reference whose ";" stands at unit p: the two digits at p-2 and p-1
// (`ones`), the two at p-4 and p-3 (`hundreds`) and the one at p-5 (`ten_thousands`), read as 0 where
// they are "&", "#" or ";". The fifth unit back is a digit of the reference before when this one has a
// single digit, so it counts only where the fourth back is a digit too.
struct NumberParts {
    uint8x16_t ones, hundreds, ten_thousands;
};

// Each group's sum of the parts at its units marked (all ones) in `closers`, in 16 bits, which is the
// unit of the reference ending there: the four groups' in the low four lanes.
inline uint16x8_t GroupNumbers(const NumberParts& parts, uint8x16_t closers) {
    uint16x8_t sums = vpaddlq_u8(vandq_u8(parts.ones, closers));
    sums = vmlaq_n_u16(sums, vpaddlq_u8(vandq_u8(parts.hundreds, closers)), 100);
    sums = vmlaq_n_u16(sums, vpaddlq_u8(vandq_u8(parts.ten_thousands, closers)), 10000);
    return vpaddq_u16(sums, sums);
}

// The groups of four units that hold a marked unit.
inline unsigned MarkedGroups(uint8x16_t closers) {
    const uint32x4_t marked = vtstq_u32(vreinterpretq_u32_u8(closers), vreinterpretq_u32_u8(closers));
    const uint32x4_t weights = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(marked, weights));
}

// The chosen groups' units, first to last, in the low units of the result.
inline uint16x4_t PackGroups(uint16x8_t numbers, unsigned groups) {
    return vreinterpret_u16_u8(
        vqtbl1_u8(vreinterpretq_u8_u16(numbers), vld1_u8(kGroupShuffles.bytes[groups])));
}

// Writes the first `count` units of `units` and nothing after them.
inline void WriteExactly(uint16x4_t units, unsigned count, char16_t*& out) {
    std::uint16_t staged[4];
    vst1_u16(staged, units);
    for (unsigned i = 0; i < count; ++i)
        out[i] = staged[i];
    out += count;
}

// Byte p all ones where unit p's bits are set in `bits` (four a unit).
inline uint8x16_t BytesOfBits(std::uint64_t bits) {
    const uint8x8_t nibbles = vreinterpret_u8_u64(vcreate_u64(bits));
    // Each byte holds two units: the low four bits the first, the high four the second.
    const uint8x16_t doubled = vcombine_u8(vzip1_u8(nibbles, nibbles), vzip2_u8(nibbles, nibbles));
    const uint8x16_t halves = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0,
                               0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0};
    return vtstq_u8(doubled, halves);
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
// A window of a run that goes on has at least two ";" (every eight units in a row hold one) and at
// most four, and its four units are written with one 8-byte store, whose units past its own are
// written again by the next window. So that nothing is ever written past the last reference of the
// run, a window's store waits until the next window is known to be whole; the last window of a run is
// written unit by unit. The store never reaches past DecodedCapacity(size) either: the references
// before a window take at least four units each, so at most at / 4 of them stand before the window at
// `at`, and at + 16 <= size.
inline std::size_t DecodeRun(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) {
    const uint8x16_t zero = vdupq_n_u8(0);
    // What the window before held, for the looks back; nothing, and a ";" at its last unit, at first.
    uint8x16_t digits_before = zero;
    uint8x16_t pairs_before = zero;
    uint8x16_t fifths_before = zero;
    std::uint64_t closers_before = std::uint64_t{0xF} << 60;

    char16_t* to = out;
    uint16x4_t pending = vdup_n_u16(0);
    unsigned pending_count = 0;
    // The window where a unit out of shape was found, and the ";" of its whole references.
    uint16x4_t last = vdup_n_u16(0);
    unsigned last_count = 0;
    std::uint64_t last_closers = 0;
    std::size_t at = pos;
    for (; size - at >= kWindowUnits; at += kWindowUnits) {
        const uint8x16_t bytes = LoadBytes(text + at);
        const uint8x16_t closer_bytes = vceqq_u8(bytes, vdupq_n_u8(';'));
        // "0".."9" are exactly the bytes whose distance from "0", unsigned, is at most 9.
        const uint8x16_t from_zero = vsubq_u8(bytes, vdupq_n_u8('0'));
        const uint8x16_t digit_bytes = vcleq_u8(from_zero, vdupq_n_u8(9));
        const uint8x16_t digits = vandq_u8(from_zero, digit_bytes);

        const std::uint64_t closers = Bits(closer_bytes);
        const std::uint64_t out_of_shape =
            OutOfShape(closers, Bits(vceqq_u8(bytes, vdupq_n_u8('&'))),
                       Bits(vceqq_u8(bytes, vdupq_n_u8('#'))), Bits(digit_bytes), closers_before);

        // pairs: the two-digit number ending at each unit; fifths: the digit before each digit.
        const uint8x16_t previous = ShiftIn<1>(digits, digits_before);
        const uint8x16_t pairs = vmlaq_u8(digits, previous, vdupq_n_u8(10));
        const uint8x16_t fifths = vandq_u8(previous, digit_bytes);
        const NumberParts parts{ShiftIn<1>(pairs, pairs_before), ShiftIn<3>(pairs, pairs_before),
                                ShiftIn<4>(fifths, fifths_before)};

        if (out_of_shape != 0) {
            // Only the references whose ";" comes before the first unit out of shape are whole ones.
            last_closers = closers & ((out_of_shape & (0 - out_of_shape)) - 1);
            if (last_closers != 0) {
                const uint8x16_t marks = BytesOfBits(last_closers);
                const unsigned groups = MarkedGroups(marks);
                last = PackGroups(GroupNumbers(parts, marks), groups);
                last_count = kGroupShuffles.counts[groups];
            }
            break;
        }

        if (pending_count != 0) {
            vst1_u16(reinterpret_cast<std::uint16_t*>(to), pending);
            to += pending_count;
        }
        const unsigned groups = MarkedGroups(closer_bytes);
        pending = PackGroups(GroupNumbers(parts, closer_bytes), groups);
        pending_count = kGroupShuffles.counts[groups];

        digits_before = digits;
        pairs_before = pairs;
        fifths_before = fifths;
        closers_before = closers;
    }
    WriteExactly(pending, pending_count, to);
    WriteExactly(last, last_count, to);
    out = to;
    // The run ends after the last ";" of the last window that added to it.
    if (last_closers != 0)
        return at + static_cast<std::size_t>(HighestBit(last_closers) / kBitsPerUnit) + 1 - pos;
    if (at == pos)
        return 0;
    return at - kWindowUnits + static_cast<std::size_t>(HighestBit(closers_before) / kBitsPerUnit) + 1 - pos;
}

struct NeonBlocks {
    static constexpr std::size_t kUnitsBefore = 0;
    static constexpr std::size_t kInputNeeded = kWindowUnits;
    std::size_t operator()(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) const {
        return DecodeRun(text, pos, size, out);
    }
};

}  // namespace

char16_t* DecodeNeon(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, NeonBlocks{});
}

}  // namespace conversion::detail
