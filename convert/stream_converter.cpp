#include "convert/stream_converter.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "conversion/internal/reference_table.h"
#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "conversion/utf8.h"

namespace convert {

namespace {

// "&#65535;", and the slack every reference copy may write beyond its end.
constexpr std::size_t kRowLength = conversion::detail::kReferenceRowLength;

template <typename T>
T* Room(std::vector<T>& buffer, std::size_t size) {
    // Grown, never shrunk: the blocks of a run are all about one size, and filling fresh memory with
    // zeros on every block would cost as much as the conversion.
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

// "&#" or "&#x", the number, ";".
char* WriteReference(std::uint32_t value, bool hex, char* out) {
    *out++ = '&';
    *out++ = '#';
    if (hex) {
        *out++ = 'x';
        char* const digits = out;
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

// Every reference of a style as bytes, so that encoding a block is one table read and one fixed-size
// copy per code unit. The default style's is the converter's own table, so that it can never drift
// from the window's encoding; each other style's is made on its first use (590 KB) and kept.
struct StreamEncoder::Table {
    const conversion::detail::ReferenceRow* rows;
    const std::uint8_t* lengths;

    static const Table& Get(ReferenceStyle style) {
        static const Table plain{conversion::detail::References().bytes,
                                 conversion::detail::References().lengths.data()};
        if (style.IsDefault())
            return plain;
        static const Table* const keepAscii = Made({true, false});
        static const Table* const hex = Made({false, true});
        static const Table* const both = Made({true, true});
        return *(style.keepAscii ? (style.hex ? both : keepAscii) : hex);
    }

  private:
    struct Rows {
        conversion::detail::ReferenceRow rows[65536];
        std::uint8_t lengths[65536];
    };

    static const Table* Made(ReferenceStyle style) {
        auto* made = new Rows;
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            char row[16] = {};
            char* end = row;
            if (style.keepAscii && KeptAsAscii(unit))
                *end++ = static_cast<char>(unit);
            else
                end = WriteReference(unit, style.hex, row);
            std::memcpy(made->rows[unit], row, kRowLength);
            made->lengths[unit] = static_cast<std::uint8_t>(end - row);
        }
        return new Table{made->rows, made->lengths};
    }
};

StreamEncoder::StreamEncoder(TextEncoding encoding, Numbering numbering, ReferenceStyle style)
    : encoding_(encoding), numbering_(numbering), hex_(style.hex), table_(&Table::Get(style)) {}

StreamEncoder::~StreamEncoder() = default;
StreamEncoder::StreamEncoder(StreamEncoder&&) noexcept = default;
StreamEncoder& StreamEncoder::operator=(StreamEncoder&&) noexcept = default;

inline char* StreamEncoder::EncodeUnit(char16_t unit, char* out) const noexcept {
    std::memcpy(out, table_->rows[unit], kRowLength);
    return out + table_->lengths[unit];
}

char* StreamEncoder::EncodeCodePoint(std::uint32_t codePoint, char* out) const noexcept {
    if (codePoint < 0x10000)
        return EncodeUnit(static_cast<char16_t>(codePoint), out);
    if (numbering_ == Numbering::CodeUnits) {
        const std::uint32_t above = codePoint - 0x10000u;
        out = EncodeUnit(static_cast<char16_t>(kHighSurrogateFirst + (above >> 10)), out);
        return EncodeUnit(static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu)), out);
    }
    return WriteReference(codePoint, hex_, out);
}

char* StreamEncoder::EncodeUtf8(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out) {
    const conversion::detail::ReferenceRow* const rows = table_->rows;
    const std::uint8_t* const lengths = table_->lengths;
    const conversion::detail::ReadUtf8Kernel encodeWindows = conversion::detail::ActiveKernels().read_utf8;
    std::size_t i = 0;
    while (i < size) {
        // Whole windows of valid text in bulk (four-byte sequences only where they become a pair of
        // references); what they leave, the last bytes and anything malformed, one sequence at a time
        // here, where every error is found.
        std::size_t run = 0;
        out = encodeWindows(bytes + i, size - i, run, out, rows, lengths, numbering_ == Numbering::CodeUnits);
        i += run;
        if (i == size)
            break;
        const unsigned char byte = bytes[i];
        if (byte < 0x80) {
            std::memcpy(out, rows[byte], kRowLength);
            out += lengths[byte];
            ++i;
            continue;
        }
        // Two- and three-byte sequences read in line, the leads with narrower second bytes (E0, ED)
        // and everything else left to the full reader.
        if (size - i >= 3) {
            const unsigned second = bytes[i + 1];
            if (byte >= 0xc2 && byte <= 0xdf && (second & 0xc0) == 0x80) {
                out = EncodeUnit(static_cast<char16_t>(((byte & 0x1fu) << 6) | (second & 0x3fu)), out);
                i += 2;
                continue;
            }
            const unsigned third = bytes[i + 2];
            if (byte >= 0xe1 && byte <= 0xef && byte != 0xed && (second & 0xc0) == 0x80 &&
                (third & 0xc0) == 0x80) {
                out = EncodeUnit(
                    static_cast<char16_t>(((byte & 0x0fu) << 12) | ((second & 0x3fu) << 6) | (third & 0x3fu)),
                    out);
                i += 3;
                continue;
            }
        }
        const detail::Utf8Sequence sequence = detail::ReadUtf8(bytes + i, size - i);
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

char* StreamEncoder::EncodeUtf16(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out) {
    const bool little = encoding_ == TextEncoding::Utf16Le;
    std::size_t i = 0;
    for (; i + 2 <= size; i += 2) {
        const auto unit =
            static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
        if (numbering_ == Numbering::CodeUnits) {
            out = EncodeUnit(unit, out);
            continue;
        }
        // One reference per code point; a surrogate without its other half keeps its own.
        if (high_) {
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

char* StreamEncoder::EncodeCarried(const unsigned char*& bytes, std::size_t& size, char* out) {
    // The few bytes of a sequence the last piece cut, completed from this one byte by byte.
    while (carried_ > 0 && size > 0) {
        carry_[carried_++] = *bytes++;
        --size;
        std::size_t used = 0;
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

char* StreamEncoder::Feed(const unsigned char* bytes, std::size_t size, char* out) {
    if (error_)
        return out;
    out = EncodeCarried(bytes, size, out);
    if (error_ || carried_ > 0) {
        offset_ += size;
        return out;
    }
    std::size_t used = 0;
    out = encoding_ == TextEncoding::Utf8 ? EncodeUtf8(bytes, size, used, out)
                                          : EncodeUtf16(bytes, size, used, out);
    if (!error_ && used < size) {
        carried_ = size - used;
        std::memcpy(carry_.data(), bytes + used, carried_);
    }
    offset_ += size;
    return out;
}

char* StreamEncoder::Finish(char* out) {
    if (error_)
        return out;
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

StreamDecoder::StreamDecoder(TextEncoding encoding, Numbering numbering, std::size_t bodyLimit)
    : encoding_(encoding), references_(numbering, bodyLimit) {}

char* StreamDecoder::Feed(const unsigned char* bytes, std::size_t size, char* out) {
    if (error_)
        return out;
    // Bytes of UTF-8 sequences are all 80 or above, so none of them is part of the syntax and each
    // can stand for itself: a byte to a unit is exact here, and the offsets in the references' units
    // are the offsets in the file. Only a body shown in a message is turned back into bytes.
    const std::size_t valid = checker_.Check(bytes, size);
    char16_t* units = Room(units_, valid);
    for (std::size_t i = 0; i < valid; ++i)
        units[i] = bytes[i];
    const std::u16string_view input(units, valid);
    std::optional<ReferenceStreamDecoder> before;
    if (encoding_ == TextEncoding::Utf8)
        before.emplace(references_);
    char16_t* decoded = Room(decoded_, ReferenceStreamDecoder::Capacity(valid));
    const char16_t* end = references_.Feed(input, decoded);
    out = WriteUnits(decoded, static_cast<std::size_t>(end - decoded), out, before ? *before : references_,
                     input);
    if (error_)
        return out;
    if (references_.Failed()) {
        TakeProblem();
        return out;
    }
    if (checker_.Error())
        error_ =
            StreamError{StreamError::Kind::MalformedText, *checker_.Error(), 0, TextEncoding::Utf8, {}, 0, 0};
    return out;
}

char* StreamDecoder::Finish(char* out) {
    if (error_)
        return out;
    if (high_) {
        FailLoneSurrogate(*high_, highOpener_);
        return out;
    }
    checker_.Finish();
    if (checker_.Error())
        error_ =
            StreamError{StreamError::Kind::MalformedText, *checker_.Error(), 0, TextEncoding::Utf8, {}, 0, 0};
    return out;
}

char* StreamDecoder::WriteUnits(const char16_t* units, std::size_t count, char* out,
                                const ReferenceStreamDecoder& before, std::u16string_view input) {
    if (encoding_ != TextEncoding::Utf8) {
        const bool little = encoding_ == TextEncoding::Utf16Le;
        if (little && std::endian::native == std::endian::little) {
            std::memcpy(out, units, count * sizeof(char16_t));
            return out + count * sizeof(char16_t);
        }
        for (std::size_t i = 0; i < count; ++i) {
            out = PutUnit(units[i], little, out);
        }
        return out;
    }
    std::size_t i = 0;
    if (high_ && count > 0) {
        if (!IsLowSurrogate(units[0])) {
            FailLoneSurrogate(*high_, highOpener_);
            return out;
        }
        out = PutUtf8(JoinSurrogates(*high_, units[0]), out);
        high_.reset();
        i = 1;
    }
    while (i < count) {
        // Everything up to a lone surrogate, or a high one that ends the piece, in bulk.
        std::size_t run = 0;
        out = conversion::WriteUtf8(std::u16string_view(units + i, count - i), run, out);
        i += run;
        if (i == count)
            break;
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 == count) {
            // Its pair may be the first unit of the next piece.
            high_ = unit;
            highOpener_ = references_.LastOpener();
            return out;
        }
        FailLoneSurrogate(unit, ReferenceStreamDecoder::OpenerOfUnit(before, input, i));
        return out;
    }
    return out;
}

void StreamDecoder::FailLoneSurrogate(char16_t unit, std::uint64_t opener) {
    error_ = StreamError{StreamError::Kind::LoneSurrogate, opener, 0, encoding_, {}, 0, unit};
}

void StreamDecoder::TakeProblem() {
    const ReferenceProblem& problem = references_.Problem();
    StreamError error;
    error.offset = problem.position;
    error.bodyLength = problem.bodyLength;
    error.value = problem.value;
    error.body.reserve(problem.body.size());
    for (const char16_t unit : problem.body)
        error.body += static_cast<char>(unit);
    switch (problem.stop) {
        case ReferenceStop::None:
            return;
        case ReferenceStop::CloserFirst:
            error.kind = StreamError::Kind::CloserFirst;
            error.opener = problem.opener;
            break;
        case ReferenceStop::EmptyReference:
            error.kind = StreamError::Kind::EmptyReference;
            break;
        case ReferenceStop::NotAnInteger:
            error.kind = StreamError::Kind::NotAnInteger;
            break;
        case ReferenceStop::NotACodePoint:
            error.kind = StreamError::Kind::NotACodePoint;
            break;
    }
    error_ = std::move(error);
}

}  // namespace convert
