/*
 * Picks the window kernel for the running processor and supplies the plain C++ one.
 * EncodeWindowsGeneric does the encoding and takes from its template argument how 32 bytes are
 * classified, compacted and widened. Its header is included inside the unnamed namespace, so each
 * source file has a private copy and the linker cannot merge it with one built for another
 * instruction set.
 */
#include "convert/utf8_windows.h"

#include <bit>
#include <cstring>

namespace convert::detail {

namespace {

#include "convert/utf8_windows_generic.h"

// Without vectors: the same masks a byte at a time, for processors other than x86-64.
struct Portable {
    static Masks Classify(const unsigned char* p) {
        Masks m{};
        for (unsigned k = 0; k < 32; ++k) {
            const unsigned byte = p[k];
            const std::uint32_t bit = std::uint32_t{1} << k;
            m.high |= byte >= 0x80 ? bit : 0;
            m.continuation |= (byte & 0xc0) == 0x80 ? bit : 0;
            // UTF-8 narrows the second byte after some leads: E0 needs A0 or more and ED less than
            // A0, while F0 needs 90 or more and F4 less than 90.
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

    // Reads p[0] to p[33], because the last position still looks two bytes ahead.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        std::size_t n = 0;
        for (unsigned k = 0; k < 32; ++k) {
            const std::uint32_t lead = p[k];
            const std::uint32_t second = p[k + 1] & 0x3fu;
            const std::uint32_t third = p[k + 2] & 0x3fu;
            // For F0 9F 98 80 the four-byte case gives 0xd7c0 + (0x1f << 2 | 0x18 >> 4) = 0xd83d.
            // The base is 0xd800 less 0x40, which takes off the 0x10000 that surrogates leave out.
            std::uint32_t unit = lead < 0x80   ? lead
                                 : lead < 0xe0 ? ((lead & 0x1fu) << 6) | second
                                 : lead < 0xf0
                                     ? ((lead & 0x0fu) << 12) | (second << 6) | third
                                     : 0xd7c0u + (((lead & 0x07u) << 8) | (second << 2) | (third >> 4));
            // A bit of `pairs` marks the second byte of a four-byte sequence. At the 9F of F0 9F
            // 98 80, `second` comes from 98 and `third` from 80, giving 0xde00.
            if ((pairs >> k & 1u) != 0)
                unit = 0xdc00u | ((second & 0x0fu) << 6) | third;
            // Every unit is written, and only a kept one moves the end on.
            units[n] = static_cast<std::uint16_t>(unit);
            n += keep >> k & 1u;
        }
        return n;
    }

    // Gives correct code units for ASCII alone, where byte and unit are equal.
    static void Widen(const unsigned char* p, std::uint16_t* units) {
        for (unsigned k = 0; k < 32; ++k)
            units[k] = p[k];
    }
};

}  // namespace

char* EncodeWindowsPortable(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                            const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) {
    return EncodeWindowsGeneric<Portable>(bytes, size, used, out, rows, lengths, pairs);
}

#if defined(__x86_64__)
// Each x86 file is compiled for the bit instructions every processor of its kind has as well.
bool RunsAvx2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

bool RunsAvx512() noexcept {
    __builtin_cpu_init();
    return RunsAvx2() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi2");
}
#endif

EncodeWindowsFunction ChooseEncodeWindows() noexcept {
#if defined(__x86_64__)
    // Widest first, since a processor that passes RunsAvx512 passes RunsAvx2 too. SSE2 needs no
    // test, being part of x86-64.
    if (RunsAvx512())
        return EncodeWindowsAvx512;
    if (RunsAvx2())
        return EncodeWindowsAvx2;
    return EncodeWindowsSse2;
#else
    return EncodeWindowsPortable;
#endif
}

}  // namespace convert::detail
