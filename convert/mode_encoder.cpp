/*
 * Turns UTF-8 or UTF-16 bytes that arrive in pieces into numeric character references, decimal or
 * hex, optionally leaving plain ASCII as it is. The constructor picks a shared table for the
 * style, and each Feed first completes a sequence cut by the last piece, then encodes the new
 * bytes and keeps an unfinished tail. Finish must follow the last Feed, since a cut sequence or a
 * waiting high surrogate is settled there. The first error is kept, and later calls then write
 * nothing.
 */
#include "convert/mode_encoder.h"

#include <charconv>
#include <cstring>

#include "conversion/kernel_registry.h"
#include "convert/text_encoding.h"

namespace convert {

namespace {

using conversion::detail::ReferenceRow;
constexpr std::size_t kRowLength = conversion::detail::kReferenceRowLength;

// "&#" or "&#x", the number, ";".
char* WriteReference(std::uint32_t value, bool hex, char* out) {
    *out++ = '&';
    *out++ = '#';
    if (hex) {
        *out++ = 'x';
        char* const digits = out;
        // to_chars writes lowercase hex without leading zeros, so the letters are raised
        // afterwards: 0xE9 gives "e9", then "E9". Eight characters are room enough, as the largest
        // code point takes six hex or seven decimal digits.
        out = std::to_chars(out, out + 8, value, 16).ptr;
        for (char* p = digits; p < out; ++p) {
            if (*p >= 'a' && *p <= 'f')
                *p = static_cast<char>(*p - 'a' + 'A');
        }
    } else {
        out = std::to_chars(out, out + 8, value).ptr;
    }
    *out++ = ';';
    return out;
}

}  // namespace

// Every unit as this style writes it, one fixed-size row each, so that the window kernels, which copy
// a row per unit, serve every style alike.
struct ModeEncoder::Table {
    ReferenceRow rows[65536];
    std::uint8_t lengths[65536];

    explicit Table(ReferenceStyle style) {
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            // Larger than a row because WriteReference offers to_chars eight places after the
            // prefix. The zeros give the bytes behind a short entry a defined value, since the
            // whole row is copied.
            char row[16] = {};
            char* end = row;
            if (style.keepAscii && KeptAsAscii(unit))
                *end++ = static_cast<char>(unit);
            else
                end = WriteReference(unit, style.hex, row);
            std::memcpy(rows[unit], row, kRowLength);
            lengths[unit] = static_cast<std::uint8_t>(end - row);
        }
    }

    // The combined style is tested first, because each later test looks at one flag alone. The
    // tables are never freed, so the pointer an encoder holds stays valid, and encoders of one
    // style share a table.
    static const Table& Get(ReferenceStyle style) {
        // One table a style (590 KB), made on its first use.
        if (style.keepAscii && style.hex) {
            static const Table* const both = new Table({true, true});
            return *both;
        }
        if (style.keepAscii) {
            static const Table* const keepAscii = new Table({true, false});
            return *keepAscii;
        }
        if (style.hex) {
            static const Table* const hex = new Table({false, true});
            return *hex;
        }
        static const Table* const plain = new Table({false, false});
        return *plain;
    }
};

ModeEncoder::ModeEncoder(TextEncoding encoding, Numbering numbering, ReferenceStyle style)
    : encoding_(encoding), numbering_(numbering), style_(style), table_(&Table::Get(style)) {}

inline char* ModeEncoder::EncodeUnit(char16_t unit, char* out) const noexcept {
    // The full row is copied whatever its length, so `out` needs kRowLength bytes of room even for
    // one kept character. The surplus is overwritten by the next unit, as the pointer moves on by
    // the real length.
    std::memcpy(out, table_->rows[unit], kRowLength);
    return out + table_->lengths[unit];
}

char* ModeEncoder::EncodeCodePoint(std::uint32_t codePoint, char* out) const noexcept {
    if (codePoint < 0x10000)
        return EncodeUnit(static_cast<char16_t>(codePoint), out);
    if (numbering_ == Numbering::CodeUnits) {
        // U+1F600 leaves 0xF600 here: the top bits 0x3D give D83D and the low ten 0x200 give DE00,
        // so decimal output is "&#55357;&#56832;". With code point numbering it is "&#128512;".
        const std::uint32_t above = codePoint - 0x10000u;
        out = EncodeUnit(static_cast<char16_t>(kHighSurrogateFirst + (above >> 10)), out);
        return EncodeUnit(static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu)), out);
    }
    return WriteReference(codePoint, style_.hex, out);
}

char* ModeEncoder::EncodeUtf8(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out) {
    const ReferenceRow* rows = table_->rows;
    const std::uint8_t* lengths = table_->lengths;
    const conversion::detail::ReadUtf8Kernel encodeWindows = conversion::detail::ActiveKernels().read_utf8;
    const bool pairs = numbering_ == Numbering::CodeUnits;
    std::size_t i = 0;
    while (i < size) {
        // Whole windows of valid text in bulk; what they leave one sequence at a time, where every
        // error is found.
        std::size_t run = 0;
        out = encodeWindows(bytes + i, size - i, run, out, rows, lengths, pairs);
        i += run;
        if (i == size)
            break;
        if (bytes[i] < 0x80) {
            out = EncodeUnit(bytes[i], out);
            ++i;
            continue;
        }
        const detail::Utf8Sequence sequence = detail::ReadUtf8(bytes + i, size - i);
        // A negative length is malformed text and records its offset in the whole input. Zero
        // stops without an error, and `used` tells the caller where the unread tail begins.
        if (sequence.length <= 0) {
            if (sequence.length < 0)
                error_ = StreamError{StreamError::Kind::MalformedText, offset_ + i, 0, encoding_, {}, 0, 0};
            used = i;
            return out;
        }
        i += static_cast<std::size_t>(sequence.length);
        out = EncodeCodePoint(sequence.codePoint, out);
    }
    used = size;
    return out;
}

char* ModeEncoder::EncodeUtf16(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out) {
    const bool little = encoding_ == TextEncoding::Utf16Le;
    std::size_t i = 0;
    // An odd last byte is left out of `used`, so that Feed carries it to the next piece.
    for (; i + 2 <= size; i += 2) {
        const auto unit =
            static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
        if (numbering_ == Numbering::CodeUnits) {
            out = EncodeUnit(unit, out);
            continue;
        }
        // One reference per code point; a surrogate without its other half keeps its own.
        if (high_) {
            // The held unit is cleared before the new one is judged, so a second high surrogate
            // can take its place: D83D D83D DE00 gives one reference for the first unit and one
            // for the joined pair.
            const char16_t high = *high_;
            high_.reset();
            if (IsLowSurrogate(unit)) {
                out = EncodeCodePoint(JoinSurrogates(high, unit), out);
                continue;
            }
            out = EncodeUnit(high, out);
        }
        if (IsHighSurrogate(unit))
            high_ = unit;
        else
            out = EncodeUnit(unit, out);
    }
    used = i;
    return out;
}

char* ModeEncoder::EncodeCarried(const unsigned char*& bytes, std::size_t& size, char* out) {
    // The few bytes of a sequence the last piece cut, completed from this one byte by byte.
    while (carried_ > 0 && size > 0) {
        carry_[carried_++] = *bytes++;
        --size;
        std::size_t used = 0;
        // offset_ already counts the bytes carried before this one. If a piece of two bytes, E2
        // 82, is followed by AC, carried_ is 3 and offset_ 2, so the start is 0 and offset_ ends
        // at 3.
        const std::uint64_t start = offset_ - (carried_ - 1);
        offset_ = start;  // the carried bytes are encoded as if they began this piece
        out = encoding_ == TextEncoding::Utf8 ? EncodeUtf8(carry_.data(), carried_, used, out)
                                              : EncodeUtf16(carry_.data(), carried_, used, out);
        offset_ = start + carried_;
        if (error_)
            return out;
        if (used == carried_)
            carried_ = 0;
    }
    return out;
}

char* ModeEncoder::Feed(const unsigned char* bytes, std::size_t size, char* out) {
    if (error_)
        return out;
    out = EncodeCarried(bytes, size, out);
    if (error_ || carried_ > 0) {
        // EncodeCarried has counted the bytes it took and reduced `size`, so only the rest is
        // added.
        offset_ += size;
        return out;
    }
    std::size_t used = 0;
    out = encoding_ == TextEncoding::Utf8 ? EncodeUtf8(bytes, size, used, out)
                                          : EncodeUtf16(bytes, size, used, out);
    if (!error_ && used < size) {
        // The tail must leave a free place in the four bytes of carry_, because EncodeCarried
        // appends before it tries to encode.
        carried_ = size - used;
        std::memcpy(carry_.data(), bytes + used, carried_);
    }
    // Added last, because the encoders above report errors relative to the start of the piece.
    offset_ += size;
    return out;
}

char* ModeEncoder::Finish(char* out) {
    if (error_)
        return out;
    // Input that ends inside a sequence is an error at the first carried byte: ten bytes fed with
    // two carried gives offset 8. A waiting high surrogate is then not written.
    if (carried_ > 0) {
        error_ = StreamError{StreamError::Kind::MalformedText, offset_ - carried_, 0, encoding_, {}, 0, 0};
        return out;
    }
    if (high_) {
        out = EncodeUnit(*high_, out);
        high_.reset();
    }
    return out;
}

}  // namespace convert
