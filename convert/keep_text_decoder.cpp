#include "convert/keep_text_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace convert {

namespace {

// The length a UTF-8 sequence has by its first byte; the input is checked before it gets here.
std::size_t SequenceLength(unsigned char lead) noexcept {
    return lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
}

// How many bytes at the end of a run of whole and cut sequences belong to a sequence that is cut.
std::size_t CutTail(const unsigned char* bytes, std::size_t size) noexcept {
    std::size_t start = size;
    while (start > 0 && size - start < 3 && (bytes[start - 1] & 0xc0) == 0x80)
        --start;
    if (start == 0)
        return 0;
    --start;  // the lead
    const std::size_t have = size - start;
    return have < SequenceLength(bytes[start]) ? have : 0;
}

// "&#x" and six digits, or "&#" and seven, and the ";": the bytes the quick reading may look at.
constexpr std::size_t kUsualReference = 11;

// The number of a reference whose body at `p` is one to seven decimal digits, or "x" or "X" and one
// to six hex digits: sets `value` and returns where the digits end (the ";" should stand there).
// Nothing for any other body. At least kUsualReference - 2 bytes must lie at `p`.
inline const unsigned char* ReadUsualNumber(const unsigned char* p, std::uint32_t& value) noexcept {
    if ((*p | 0x20) == 'x') {
        ++p;
        const unsigned char* const digits = p;
        std::uint32_t number = 0;
        for (; p - digits < 6; ++p) {
            const unsigned byte = *p;
            const unsigned letter = (byte | 0x20) - 'a';
            if (byte - '0' < 10)
                number = number * 16 + (byte - '0');
            else if (letter < 6)
                number = number * 16 + 10 + letter;
            else
                break;
        }
        value = number;
        return p > digits ? p : nullptr;
    }
    // Eight bytes at once: which are digits, and the digits' value by three multiplications (the
    // digits moved to the high end, so that the bytes below them read as leading zeros).
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    const std::uint64_t t = word ^ 0x3030303030303030u;
    const std::uint64_t notDigit = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
    const int count = notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
    if (count == 0 || count > 7)
        return nullptr;
    std::uint64_t digits = t << (8 * (8 - count));
    digits = (digits * (10 * 256 + 1)) >> 8 & 0x00ff00ff00ff00ffu;                    // pairs of digits
    digits = (digits * (100 * 65536 + 1)) >> 16 & 0x0000ffff0000ffffu;                // fours
    value = static_cast<std::uint32_t>((digits * (10000 * (1ull << 32) + 1)) >> 32);  // eight
    return p + count;
}

inline int DigitValue(unsigned char byte, bool hex) noexcept {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (hex) {
        if (byte >= 'a' && byte <= 'f')
            return byte - 'a' + 10;
        if (byte >= 'A' && byte <= 'F')
            return byte - 'A' + 10;
    }
    return -1;
}

}  // namespace

KeepTextDecoder::KeepTextDecoder(TextEncoding encoding, Numbering numbering)
    : encoding_(encoding), limit_(numbering == Numbering::CodeUnits ? 0xffffu : kLastCodePoint) {}

char* KeepTextDecoder::Feed(const unsigned char* bytes, std::size_t size, char* out) {
    if (error_)
        return out;
    const std::size_t valid = checker_.Check(bytes, size);
    out = Run(bytes, valid, out);
    offset_ += size;
    if (!error_ && checker_.Error()) {
        // What was held of the bad sequence, in this piece or an earlier one, is never written.
        out = EndOfText(out);
        if (!error_)
            error_ = StreamError{
                StreamError::Kind::MalformedText, *checker_.Error(), 0, TextEncoding::Utf8, {}, 0, 0};
    }
    return out;
}

char* KeepTextDecoder::Finish(char* out) {
    if (error_)
        return out;
    checker_.Finish();
    out = EndOfText(out);
    if (!error_ && checker_.Error())
        error_ =
            StreamError{StreamError::Kind::MalformedText, *checker_.Error(), 0, TextEncoding::Utf8, {}, 0, 0};
    return out;
}

char* KeepTextDecoder::Run(const unsigned char* bytes, std::size_t size, char* out) {
    std::size_t i = 0;
    // A sequence the last piece cut: completed first, then written whole.
    while (carried_ > 0 && i < size) {
        carry_[carried_++] = bytes[i++];
        if (carried_ == SequenceLength(carry_[0])) {
            const std::size_t length = std::exchange(carried_, 0);
            out = Text(carry_.data(), length, out);
            if (error_)
                return out;
        }
    }
    while (i < size) {
        if (state_ == State::Text) {
            // Text runs to the next "&", and is written as it stands; often it is empty, the next
            // reference right behind the last.
            const void* found = bytes[i] == '&' ? bytes + i : std::memchr(bytes + i, '&', size - i);
            const std::size_t end =
                found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) : size;
            std::size_t length = end - i;
            if (end == size) {
                carried_ = CutTail(bytes + i, length);
                length -= carried_;
                std::memcpy(carry_.data(), bytes + i + length, carried_);
            }
            out = Text(bytes + i, length, out);
            if (error_ || end == size)
                return out;
            // A whole reference of the usual length, which most are, read in one go; anything else
            // (more digits, a cut, no reference at all) goes through the states below.
            if (size - end >= kUsualReference && bytes[end + 1] == '#') {
                const unsigned char* p = bytes + end + 2;
                std::uint32_t value = 0;
                const unsigned char* close = ReadUsualNumber(p, value);
                if (close != nullptr && *close == ';' && value <= limit_) {
                    out = Decoded(value, offset_ + end, out);
                    if (error_)
                        return out;
                    i = static_cast<std::size_t>(close + 1 - bytes);
                    continue;
                }
            }
            i = end + 1;
            state_ = State::Ampersand;
            opener_ = offset_ + end;
            pending_[0] = '&';
            pendingLength_ = 1;
            continue;
        }
        const unsigned char byte = bytes[i];
        switch (state_) {
            case State::Text:
                break;
            case State::Ampersand:
                if (byte == '#') {
                    pending_[pendingLength_++] = byte;
                    state_ = State::Hash;
                    ++i;
                } else {
                    out = FlushPending(out);
                }
                break;
            case State::Hash:
                if (byte == 'x' || byte == 'X' || DigitValue(byte, false) >= 0) {
                    hex_ = byte == 'x' || byte == 'X';
                    digits_ = 0;
                    value_ = 0;
                    state_ = State::Digits;
                    if (hex_) {
                        pending_[pendingLength_++] = byte;
                        ++i;
                    }
                } else {
                    out = FlushPending(out);
                }
                break;
            case State::Digits: {
                // The digits in a tight loop: most of a file of references is digits.
                const std::uint32_t base = hex_ ? 16 : 10;
                int digit = 0;
                while (i < size && (digit = DigitValue(bytes[i], hex_)) >= 0 && digits_ < kMostDigits) {
                    pending_[pendingLength_++] = bytes[i++];
                    ++digits_;
                    value_ = std::min(value_ * base + static_cast<std::uint32_t>(digit), limit_ + 1);
                }
                if (i == size)
                    break;
                if (bytes[i] == ';' && digits_ > 0 && value_ <= limit_) {
                    ++i;
                    pendingLength_ = 0;
                    state_ = State::Text;
                    out = Decoded(value_, opener_, out);
                } else {
                    // No reference after all, or one that names nothing: kept as text, the byte that
                    // ended it read again as text (an "&" may open the next one).
                    out = FlushPending(out);
                }
                break;
            }
        }
        if (error_)
            return out;
    }
    return out;
}

char* KeepTextDecoder::Text(const unsigned char* bytes, std::size_t size, char* out) {
    if (size == 0)
        return out;
    if (high_) {
        FailLoneSurrogate(*high_, highOpener_);
        return out;
    }
    if (encoding_ == TextEncoding::Utf8) {
        std::memcpy(out, bytes, size);
        return out + size;
    }
    const bool little = encoding_ == TextEncoding::Utf16Le;
    for (std::size_t i = 0; i < size;) {
        if (bytes[i] < 0x80) {
            out = PutUnit(bytes[i++], little, out);
            continue;
        }
        const detail::Utf8Sequence sequence = detail::ReadUtf8(bytes + i, size - i);
        i += static_cast<std::size_t>(sequence.length);
        if (sequence.codePoint < 0x10000) {
            out = PutUnit(static_cast<char16_t>(sequence.codePoint), little, out);
        } else {
            const std::uint32_t above = sequence.codePoint - 0x10000u;
            out = PutUnit(static_cast<char16_t>(kHighSurrogateFirst + (above >> 10)), little, out);
            out = PutUnit(static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu)), little, out);
        }
    }
    return out;
}

char* KeepTextDecoder::FlushPending(char* out) {
    state_ = State::Text;
    return Text(pending_.data(), std::exchange(pendingLength_, 0), out);
}

char* KeepTextDecoder::Decoded(std::uint32_t value, std::uint64_t opener, char* out) {
    if (encoding_ != TextEncoding::Utf8) {
        const bool little = encoding_ == TextEncoding::Utf16Le;
        if (value < 0x10000)
            return PutUnit(static_cast<char16_t>(value), little, out);
        const std::uint32_t above = value - 0x10000u;
        out = PutUnit(static_cast<char16_t>(kHighSurrogateFirst + (above >> 10)), little, out);
        return PutUnit(static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu)), little, out);
    }
    // UTF-8 holds a surrogate only as one half of a pair: two references in a row, high then low.
    const bool low = value >= kLowSurrogateFirst && value <= kSurrogateLast;
    if (high_) {
        if (!low) {
            FailLoneSurrogate(*high_, highOpener_);
            return out;
        }
        const char16_t high = *high_;
        high_.reset();
        return PutUtf8(JoinSurrogates(high, static_cast<char16_t>(value)), out);
    }
    if (value >= kHighSurrogateFirst && value < kLowSurrogateFirst) {
        high_ = static_cast<char16_t>(value);
        highOpener_ = opener;
        return out;
    }
    if (low) {
        FailLoneSurrogate(value, opener);
        return out;
    }
    return PutUtf8(value, out);
}

char* KeepTextDecoder::EndOfText(char* out) {
    if (state_ != State::Text)
        out = FlushPending(out);
    if (!error_ && high_)
        FailLoneSurrogate(*high_, highOpener_);
    return out;
}

void KeepTextDecoder::FailLoneSurrogate(std::uint32_t unit, std::uint64_t opener) {
    error_ = StreamError{StreamError::Kind::LoneSurrogate, opener, 0, encoding_, {}, 0,
                         static_cast<std::int32_t>(unit)};
}

}  // namespace convert
