// The length of a text's encoding (EncodedLengthKernel in kernels/kernels.h): four units a reference,
// and one more for each of 10, 100, 1000 and 10000 its unit reaches. Written once, included by one
// source file per instruction set inside an unnamed namespace: nothing here may have external linkage
// (see generic/utf8_windows.h).

// `Isa::ExtraDigits(text, size, i)` counts the digits beyond the first of the units from `i` on, in
// whole blocks, and leaves `i` after the last block it took.
template <typename Isa>
std::size_t CountEncodedLength(const char16_t* text, std::size_t size) {
    constexpr std::size_t kMinReference = 4;  // "&#", a digit, ";"
    std::size_t total = size * kMinReference;
    std::size_t i = 0;
    total += Isa::ExtraDigits(text, size, i);
    for (; i < size; ++i) {
        const unsigned u = text[i];
        total +=
            std::size_t{u >= 10} + std::size_t{u >= 100} + std::size_t{u >= 1000} + std::size_t{u >= 10000};
    }
    return total;
}
