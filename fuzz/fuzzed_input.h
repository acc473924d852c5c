// FuzzedDataProvider comes with clang. Other compilers get this stand-in for the two calls the
// fuzzer makes, reading the bytes exactly as the real one does so that a saved input replays the same
// everywhere: integers are taken from the end of the data, byte runs from the front.
#pragma once

#if __has_include(<fuzzer/FuzzedDataProvider.h>)
#include <fuzzer/FuzzedDataProvider.h>
#else
#include <cstddef>
#include <cstdint>
#include <vector>

class FuzzedDataProvider {
  public:
    FuzzedDataProvider(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}

    std::size_t remaining_bytes() const { return remaining_; }

    // Only the one-byte case is needed: the last byte, or 0 when nothing is left.
    template <typename T>
    T ConsumeIntegral() {
        static_assert(sizeof(T) == 1, "only single bytes are read from the end");
        if (remaining_ == 0) {
            return 0;
        }
        --remaining_;
        return static_cast<T>(data_[remaining_]);
    }

    template <typename T>
    std::vector<T> ConsumeRemainingBytes() {
        std::vector<T> bytes(data_, data_ + remaining_);
        data_ += remaining_;
        remaining_ = 0;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t remaining_;
};
#endif
