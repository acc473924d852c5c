// How results get their memory: written once, straight into the string, with huge pages under a
// large one.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace conversion::detail {

// Asks for huge pages under a large block about to be written (`units` code units at `data`); nothing
// happens for a small block or where the system has no such advice.
void AdviseHugePages(char16_t* data, std::size_t units) noexcept;

// Gives `text` room for `capacity` code units and lets `write` fill them; `write` returns how many it
// wrote, which becomes the length. Where the standard library cannot leave the room unfilled it is
// zero-filled first, as any resize does. A capacity beyond what a string can hold (a 32-bit size_t
// reaches it first) is memory there is not: std::bad_alloc, as from any allocation refused, and
// `text` as it was.
template <typename Write>
void Overwrite(std::u16string& text, std::size_t capacity, Write write) {
    if (capacity > text.max_size())
        throw std::bad_alloc();
    // The room is made, and advised, before resize_and_overwrite is called on it: with clang 14,
    // libstdc++ 12 zero-fills the room that call makes itself, and the filling would then come before
    // the advice, in small pages.
    text.reserve(capacity);
    AdviseHugePages(text.data(), text.capacity() + 1);
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(capacity, [&](char16_t* data, std::size_t) { return write(data); });
#else
    text.resize(capacity);
    text.resize(write(text.data()));
#endif
}

}  // namespace conversion::detail
