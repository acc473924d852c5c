// The run of ASCII bytes at the start of a text (AsciiPrefixKernel in kernels/kernels.h), a block at a
// time. Written once, included by one source file per instruction set inside an unnamed namespace:
// nothing here may have external linkage (see generic/utf8_windows.h).

// `Isa::kBytes` bytes a block (at most 64); `Isa::HighBytes(p)` gives bit k for each byte p[k] of 80
// or above.
template <typename Isa>
std::size_t FindAsciiPrefix(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; size - i >= Isa::kBytes; i += Isa::kBytes) {
        const std::uint64_t high = Isa::HighBytes(bytes + i);
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctzll(high));
    }
    while (i < size && bytes[i] < 0x80)
        ++i;
    return i;
}
