// UTF-8 turned into references a window of 64 bytes at a time (ReadUtf8Kernel in kernels/kernels.h),
// for the encoder's hot path. The window's bytes are classified with vector compares and the result is
// read as bit masks, so that a text whose script changes word by word costs no more branches than plain
// ASCII. Written once, included by one source file per instruction set inside an unnamed namespace.
// Nothing here may have external linkage: each copy is compiled for another target, and the linker must
// never pick the wider copy for a caller on a narrower processor.

// What the 32 bytes of half a window are, bit k for byte k.
struct Masks {
    std::uint32_t high;          // 80..FF
    std::uint32_t continuation;  // 80..BF
    std::uint32_t belowA0;       // 80..9F
    std::uint32_t three;         // E0..EF
    std::uint32_t four;          // F0..F4
    std::uint32_t special;       // C0, C1, F5..FF: never valid
    std::uint32_t e0;
    std::uint32_t ed;
    std::uint32_t f0;
    std::uint32_t f4;
    std::uint32_t below90;  // 80..8F
};

// A window holds 64 bytes, two halves of 32 as the instruction-set code sees them; the reader of a
// sequence at the window's last lead may look two bytes beyond it, and those must lie inside the
// input.
constexpr std::size_t kHalf = 32;
constexpr std::size_t kWindow = 2 * kHalf;
constexpr std::size_t kLookAhead = 2;

// The masks of a whole window.
struct WindowMasks {
    std::uint64_t high, continuation, belowA0, three, four, special, e0, ed, f0, f4, below90;
};

template <typename Isa>
WindowMasks ClassifyWindow(const unsigned char* p) {
    const Masks a = Isa::Classify(p);
    const Masks b = Isa::Classify(p + kHalf);
    auto join = [](std::uint32_t low, std::uint32_t high) { return low | (std::uint64_t{high} << 32); };
    return {join(a.high, b.high),       join(a.continuation, b.continuation),
            join(a.belowA0, b.belowA0), join(a.three, b.three),
            join(a.four, b.four),       join(a.special, b.special),
            join(a.e0, b.e0),           join(a.ed, b.ed),
            join(a.f0, b.f0),           join(a.f4, b.f4),
            join(a.below90, b.below90)};
}

char* PutRow(std::uint32_t unit, char* out, const ReferenceRow* rows, const std::uint8_t* lengths) {
    std::memcpy(out, rows[unit], kReferenceRowLength);
    return out + lengths[unit];
}

// For the kernels with a byte shuffle (SSSE3's, NEON's table lookup; an index of 80 gives 0 in both).
// For each set of eight lead bits, the shuffle that gathers those 16-bit lanes at the front.
struct Compaction {
    unsigned char lanes[256][16];
};
[[maybe_unused]] constexpr Compaction kCompaction = [] {
    Compaction table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((bits >> lane & 1u) != 0) {
                table.lanes[bits][2 * n] = static_cast<unsigned char>(2 * lane);
                table.lanes[bits][2 * n + 1] = static_cast<unsigned char>(2 * lane + 1);
                ++n;
            }
        }
        for (; n < 8; ++n) {
            table.lanes[bits][2 * n] = 0x80;
            table.lanes[bits][2 * n + 1] = 0x80;
        }
    }
    return table;
}();

// Windows are checked and turned into code units a batch at a time, and only then into references:
// so the one loop that writes references runs over many units with no branch but its own.
constexpr std::size_t kBatch = 16;

// `Isa::Classify(p)` gives the masks of the half window at p. `Isa::Compact(p, keep, pairs, units)` writes
// the code unit of the sequence that would begin at each byte of `keep`, read as if it were the lead
// its value says it is, in order, and returns how many (it may write up to a window's worth beyond
// them); a byte of `pairs`, the one after a four-byte lead, gives the low surrogate of that lead's
// pair, the lead itself the high one. `Isa::Widen(p, units)` gives the window's bytes as units.
template <typename Isa>
char* ReadUtf8Windows(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                      const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) {
    std::uint16_t units[kBatch * kWindow + kWindow];
    std::size_t i = 0;
    bool more = true;
    while (more) {
        std::size_t n = 0;
        for (std::size_t w = 0; w < kBatch; ++w) {
            if (size - i < kWindow + kLookAhead) {
                more = false;
                break;
            }
            const unsigned char* p = bytes + i;
            WindowMasks m = ClassifyWindow<Isa>(p);
            if (m.high == 0) {
                Isa::Widen(p, units + n);
                Isa::Widen(p + kHalf, units + n + kHalf);
                n += kWindow;
                i += kWindow;
                continue;
            }
            if (!pairs) {
                m.special |= m.four;
                m.four = 0;
            }
            // The window is read up to its last lead, or up to its first byte that only the full
            // reader handles; whatever stands from there on is the next window's.
            const std::uint64_t starts = ~m.continuation & ~std::uint64_t{1};
            unsigned end = starts == 0 ? 0 : 63u - static_cast<unsigned>(__builtin_clzll(starts));
            if (m.special != 0) {
                const auto special = static_cast<unsigned>(__builtin_ctzll(m.special));
                end = special < end ? special : end;
            }
            // `end` is at most 63: the shift by end + 1 may reach 64 bits only as 2 << 63, which is 0.
            const std::uint64_t before = (std::uint64_t{1} << end) - 1;
            const std::uint64_t through = (std::uint64_t{2} << end) - 1;
            // Exactly the bytes that the leads before `end` call for are continuation bytes, the byte
            // at `end` included (it must not be one), and no lead has a second byte that makes it
            // overlong (after E0, F0), a surrogate (after ED) or beyond U+10FFFF (after F4).
            const std::uint64_t two = m.high & ~m.continuation & ~m.three & ~m.four & ~m.special;
            const std::uint64_t wanted =
                (two << 1) | ((m.three | m.four) << 1) | ((m.three | m.four) << 2) | (m.four << 3);
            const std::uint64_t bad = ((m.e0 << 1) & m.belowA0) |
                                      ((m.ed << 1) & m.continuation & ~m.belowA0) |
                                      ((m.f0 << 1) & m.below90) | ((m.f4 << 1) & m.continuation & ~m.below90);
            if (end == 0 || ((wanted ^ m.continuation) & through) != 0 || (bad & before) != 0) {
                more = false;
                break;
            }
            const std::uint64_t leads = ~m.continuation & before;
            if ((m.high & before) == 0) {
                Isa::Widen(p, units + n);
                Isa::Widen(p + kHalf, units + n + kHalf);
                n += end;
            } else {
                // A four-byte sequence lies wholly before `end`, so its low surrogate's byte does too.
                const std::uint64_t lows = (m.four & leads) << 1;
                const std::uint64_t keep = leads | lows;
                n += Isa::Compact(p, static_cast<std::uint32_t>(keep), static_cast<std::uint32_t>(lows),
                                  units + n);
                n += Isa::Compact(p + kHalf, static_cast<std::uint32_t>(keep >> 32),
                                  static_cast<std::uint32_t>(lows >> 32), units + n);
            }
            i += end;
        }
        // Four units to a register at a time: the row copies may store anywhere as far as the
        // compiler can tell, and would otherwise have each unit read again after the last copy. The
        // first unit is the register's low half only where the machine is little-endian.
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            std::uint64_t four;
            std::memcpy(&four, units + k, sizeof four);
            if constexpr (std::endian::native == std::endian::big)
                four = (four >> 48) | ((four >> 16) & 0xffff0000u) | ((four << 16) & 0xffff00000000u) |
                       (four << 48);
            out = PutRow(static_cast<std::uint16_t>(four), out, rows, lengths);
            out = PutRow(static_cast<std::uint16_t>(four >> 16), out, rows, lengths);
            out = PutRow(static_cast<std::uint16_t>(four >> 32), out, rows, lengths);
            out = PutRow(static_cast<std::uint16_t>(four >> 48), out, rows, lengths);
        }
        for (; k < n; ++k)
            out = PutRow(units[k], out, rows, lengths);
    }
    used = i;
    return out;
}
