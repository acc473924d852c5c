// UTF-16 written as UTF-8 (WriteUtf8Kernel in kernels/kernels.h), a block of units at a time. Written
// once, included by one source file per instruction set inside an unnamed namespace: nothing here may
// have external linkage (see generic/utf8_windows.h).
//
// Every unit of a block gives one to three bytes, so a block is written without a branch per unit: a
// unit below U+0080 gives one, below U+0800 two, any other unit that is no surrogate three. A pair
// gives its four bytes as three at the high surrogate (which reads the low one beside it) and one at
// the low surrogate. A block is taken only when each of its surrogates has its other half beside it,
// the last unit's neighbour included, so the units before a lone surrogate are left to the plain loop
// at the end, which stops at it.

// What a block's units are, bit k for unit k.
struct UnitMasks {
    std::uint64_t nonAscii;  // U+0080 and above
    std::uint64_t wide;      // U+0800 and above
    std::uint64_t high;      // D800..DBFF
    std::uint64_t low;       // DC00..DFFF
};

constexpr bool IsHighUnit(std::uint32_t unit) {
    return (unit & 0xfc00u) == 0xd800u;
}
constexpr bool IsLowUnit(std::uint32_t unit) {
    return (unit & 0xfc00u) == 0xdc00u;
}

// The bytes of one unit as a block lays them out, first byte lowest, and how many there are; `next` is
// the unit after it, which only a high surrogate reads.
inline std::uint32_t Utf8Lane(std::uint32_t u, std::uint32_t next, std::size_t& length) {
    // The high surrogate's part of its pair's code point: (u - D800) + (10000 >> 10).
    const std::uint32_t top = (u & 0x3ffu) + 0x40u;
    const std::uint32_t one = u;
    const std::uint32_t two = (0xc0u | (u >> 6)) | ((0x80u | (u & 0x3fu)) << 8);
    const std::uint32_t three =
        (0xe0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3fu)) << 8) | ((0x80u | (u & 0x3fu)) << 16);
    const std::uint32_t high = (0xf0u | (top >> 8)) | ((0x80u | ((top >> 2) & 0x3fu)) << 8) |
                               ((0x80u | ((top & 3u) << 4) | ((next >> 6) & 0x0fu)) << 16);
    const std::uint32_t low = 0x80u | (u & 0x3fu);
    const bool isLow = IsLowUnit(u);
    length = isLow ? 1 : std::size_t{1} + (u >= 0x80u ? 1u : 0u) + (u >= 0x800u ? 1u : 0u);
    return u < 0x80u ? one : u < 0x800u ? two : IsHighUnit(u) ? high : isLow ? low : three;
}

// For the kernels with a byte shuffle (SSSE3's, NEON's table lookup: an index of 80 gives 0 in both).
// For four units of one to three bytes each, in four 32-bit lanes (first byte lowest): the shuffle that
// moves their bytes together, and how many there are. The key holds each lane's length less one in two
// bits, lane 0 lowest.
struct Gather {
    unsigned char shuffle[256][16];
    unsigned char length[256];
};
[[maybe_unused]] constexpr Gather kGather = [] {
    Gather table{};
    for (unsigned key = 0; key < 256; ++key) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned bytes = ((key >> (2 * lane)) & 3u) + 1;
            for (unsigned b = 0; b < bytes && b < 4; ++b)
                table.shuffle[key][n++] = static_cast<unsigned char>(4 * lane + b);
        }
        table.length[key] = static_cast<unsigned char>(n);
        for (; n < 16; ++n)
            table.shuffle[key][n] = 0x80;
    }
    return table;
}();

// Four bits spread to every second bit.
[[maybe_unused]] constexpr unsigned char kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                                        0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Stores the lane's bytes; up to one byte past them may be written too.
inline char* PutUtf8Lane(std::uint32_t u, std::uint32_t next, char* out) {
    std::size_t length = 0;
    const std::uint32_t bytes = Utf8Lane(u, next, length);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &bytes, sizeof bytes);
    } else {
        out[0] = static_cast<char>(bytes & 0xffu);
        out[1] = static_cast<char>((bytes >> 8) & 0xffu);
        out[2] = static_cast<char>((bytes >> 16) & 0xffu);
    }
    return out + length;
}

// `Isa::kUnits` units a block (at most 64). `Isa::Classify(p)` gives the block's masks;
// `Isa::WriteAscii(p, out)` writes a block of units below U+0080, a byte each; `Isa::WriteBlock(p, m,
// out)` writes any other block whose surrogates all have their halves (p[kUnits] readable), in at most
// 3 bytes a unit and kUtf8WriteSlack beyond.
template <typename Isa>
char* WriteUtf8Units(const char16_t* units, std::size_t count, std::size_t& used, char* out) {
    constexpr std::size_t n = Isa::kUnits;
    constexpr std::uint64_t lanes = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::size_t i = 0;
    // units[i] is the low half of a pair whose high half the last block wrote.
    std::uint64_t lowFirst = 0;
    while (count - i > n) {
        const char16_t* p = units + i;
        const UnitMasks m = Isa::Classify(p);
        if (m.nonAscii == 0) {
            out = Isa::WriteAscii(p, out);
            i += n;
            continue;
        }
        const std::uint64_t lowNext = IsLowUnit(p[n]) ? 1 : 0;
        const std::uint64_t highBefore = ((m.high << 1) | lowFirst) & lanes;
        const std::uint64_t lowAfter = (m.low >> 1) | (lowNext << (n - 1));
        if (((m.high & ~lowAfter) | (m.low & ~highBefore)) != 0)
            break;
        out = Isa::WriteBlock(p, m, out);
        lowFirst = (m.high >> (n - 1)) & 1;
        i += n;
    }
    if (lowFirst != 0)
        out = PutUtf8Lane(units[i++], 0, out);
    while (i < count) {
        const std::uint32_t u = units[i];
        if (IsLowUnit(u))
            break;
        if (IsHighUnit(u)) {
            if (i + 1 == count || !IsLowUnit(units[i + 1]))
                break;
            out = PutUtf8Lane(u, units[i + 1], out);
            out = PutUtf8Lane(units[i + 1], 0, out);
            i += 2;
            continue;
        }
        out = PutUtf8Lane(u, 0, out);
        ++i;
    }
    used = i;
    return out;
}
