// The search for the units a text document turns into paragraph breaks (NextBreakKernel in
// kernels/kernels.h), a block at a time. Written once, included by one source file per instruction set
// inside an unnamed namespace: nothing here may have external linkage (see generic/utf8_windows.h).

// CR, LF, U+2029, U+FDD0 and U+FDD1. Written without branches, so that loops over it become vector code.
constexpr bool IsBreakUnit(char16_t u) {
    return (u == u'\r') | (u == u'\n') | (u == 0x2029) | ((u & 0xfffe) == 0xfdd0);
}

// `Isa::kUnits` units a block (at most 64); `Isa::Breaks(p)` gives bit k for each break unit p[k].
template <typename Isa>
std::size_t FindNextBreak(const char16_t* text, std::size_t size, std::size_t from) {
    std::size_t i = from;
    if (i >= size)
        return size;
    for (; size - i >= Isa::kUnits; i += Isa::kUnits) {
        const std::uint64_t found = Isa::Breaks(text + i);
        if (found != 0)
            return i + static_cast<std::size_t>(__builtin_ctzll(found));
    }
    for (; i < size; ++i) {
        if (IsBreakUnit(text[i]))
            return i;
    }
    return size;
}
