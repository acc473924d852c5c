#include "convert/reference_stream.h"

#include <algorithm>

#include "conversion/references.h"
#include "convert/text_encoding.h"
#include "platform/exceptions.h"

namespace convert {

namespace {

constexpr char16_t kAmpersand = u'&';
constexpr char16_t kHash = u'#';
constexpr char16_t kSemicolon = u';';

bool ReadsAsInteger(std::u16string_view body, std::int32_t& value) {
    try {
        value = conversion::ParseInt32(body);
        return true;
    } catch (const platform::EConvertError&) {
        return false;
    }
}

}  // namespace

namespace detail {

std::optional<std::u16string> ReduceBody(std::u16string_view body) {
    std::int32_t ignored = 0;
    // Some text after the body makes it a number exactly when a further "0" does (or it is one):
    // every place a body can still grow at takes a digit next, and a "0" never makes a number too
    // large that was not too large already.
    if (!ReadsAsInteger(body, ignored) && !ReadsAsInteger(std::u16string(body) + u'0', ignored))
        return std::nullopt;
    std::u16string reduced;
    std::size_t i = 0;
    while (i < body.size() && body[i] == u' ')
        ++i;
    if (i > 0)
        reduced += u' ';
    if (i < body.size() && (body[i] == u'+' || body[i] == u'-'))
        reduced += body[i++];
    const std::u16string_view rest = body.substr(i);
    std::size_t introducer = 0;
    if (!rest.empty() && (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X'))
        introducer = 1;
    else if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X'))
        introducer = 2;
    reduced += rest.substr(0, introducer);
    const std::u16string_view digits = rest.substr(introducer);
    const std::size_t zeros = std::min(digits.find_first_not_of(u'0'), digits.size());
    if (introducer > 0) {
        // Zeros after an introducer add nothing to the value nor to the count of significant digits.
        if (zeros > 0)
            reduced += u'0';
    } else if (zeros >= 2) {
        // Two stay, not one: "0" followed by "x" would become an introducer, "00x" stays an error.
        reduced += u"00";
    } else {
        reduced += digits.substr(0, zeros);
    }
    reduced += digits.substr(zeros);
    return reduced;
}

}  // namespace detail

ReferenceStreamDecoder::ReferenceStreamDecoder(Numbering numbering, std::size_t bodyLimit, bool bulk)
    : numbering_(numbering), bodyLimit_(std::max<std::size_t>(bodyLimit, 1)), bulk_(bulk) {}

char16_t* ReferenceStreamDecoder::Feed(std::u16string_view units, char16_t* out) {
    if (Failed())
        return out;
    // The converter's own decoding runs from where no reference is open up to the last ";" of the
    // piece that ends one; what follows holds no whole reference and is read unit by unit, as is
    // the start of the next piece until the reference it finishes has ended.
    bool bulkDone = !bulk_ || trace_ != nullptr || numbering_ != Numbering::CodeUnits;
    std::size_t i = 0;
    while (i < units.size()) {
        if (!bulkDone && mode_ == Mode::Outside && !pendingAmpersand_) {
            bulkDone = true;
            const std::u16string_view rest = units.substr(i);
            conversion::DecodeStatus status;
            char16_t* end = conversion::DecodeReferencesTo(rest, out, status);
            const std::uint64_t base = offset_ + i;
            switch (status.stop) {
                case conversion::DecodeStop::Complete:
                    if (end != out) {
                        // The body of a reference that decoded holds no "&", so its "&#" is the last
                        // one before its ";".
                        lastOpener_ = base + rest.substr(0, status.position).rfind(conversion::RefOpen);
                    }
                    out = end;
                    i += status.position;
                    continue;
                case conversion::DecodeStop::CloserFirst:
                    Fail(ReferenceStop::CloserFirst, base + status.position, {}, 0);
                    problem_.opener = base + rest.find(conversion::RefOpen, status.position);
                    return end;
                case conversion::DecodeStop::EmptyReference:
                    Fail(ReferenceStop::EmptyReference, base + status.position, {}, 0);
                    return end;
                case conversion::DecodeStop::NotAnInteger:
                    Fail(ReferenceStop::NotAnInteger, base + status.position, status.body,
                         status.body.size());
                    return end;
            }
        }
        Step(units[i], offset_ + i, out);
        if (Failed())
            return out;
        ++i;
        if (mode_ == Mode::Outside && !pendingAmpersand_ && bulk_ && trace_ == nullptr &&
            numbering_ == Numbering::CodeUnits && i < units.size() && units[i - 1] == kSemicolon) {
            // A reference begun in an earlier piece has just ended here: the rest of the piece is
            // the converter's again.
            bulkDone = false;
        }
    }
    offset_ += units.size();
    return out;
}

void ReferenceStreamDecoder::Step(char16_t unit, std::uint64_t position, char16_t*& out) {
    switch (mode_) {
        case Mode::Outside:
            if (pendingAmpersand_ && unit == kHash) {
                mode_ = Mode::Body;
                opener_ = position - 1;
                body_.clear();
                shown_.clear();
                bodyLength_ = 0;
                bodyInvalid_ = false;
                pendingAmpersand_ = false;
                return;
            }
            pendingAmpersand_ = unit == kAmpersand;
            if (unit == kSemicolon) {
                // On the whole text this ";" abandons the call if, and only if, a "&#" follows it.
                mode_ = Mode::Stray;
                stray_ = position;
            }
            return;
        case Mode::Stray:
            if (pendingAmpersand_ && unit == kHash) {
                Fail(ReferenceStop::CloserFirst, stray_, {}, 0);
                problem_.opener = position - 1;
                return;
            }
            pendingAmpersand_ = unit == kAmpersand;
            return;
        case Mode::Body:
            if (unit == kSemicolon) {
                EndReference(out);
                return;
            }
            AppendBody(unit);
            return;
    }
}

void ReferenceStreamDecoder::AppendBody(char16_t unit) {
    ++bodyLength_;
    if (bodyLength_ <= bodyLimit_) {
        body_ += unit;
        return;
    }
    if (shown_.empty())
        shown_ = body_;
    if (bodyInvalid_)
        return;
    body_ += unit;
    if (body_.size() > bodyLimit_) {
        // Past the limit the body is cut back to the few units that still decide its number, each
        // time it has grown by the limit again, so keeping it costs a bounded amount of memory and
        // about one pass over it.
        std::optional<std::u16string> reduced = detail::ReduceBody(body_);
        if (reduced) {
            body_ = std::move(*reduced);
        } else {
            bodyInvalid_ = true;
            body_.clear();
        }
    }
}

void ReferenceStreamDecoder::EndReference(char16_t*& out) {
    mode_ = Mode::Outside;
    pendingAmpersand_ = false;
    const std::u16string_view shown =
        shown_.empty() ? std::u16string_view(body_) : std::u16string_view(shown_);
    if (bodyLength_ == 0) {
        Fail(ReferenceStop::EmptyReference, opener_, {}, 0);
        return;
    }
    std::int32_t value = 0;
    if (bodyInvalid_ || !ReadsAsInteger(body_, value)) {
        Fail(ReferenceStop::NotAnInteger, opener_, shown, bodyLength_);
        return;
    }
    if (numbering_ == Numbering::CodeUnits) {
        Emit(static_cast<char16_t>(static_cast<std::uint32_t>(value) & 0xffffu), out);
    } else if (value < 0 || static_cast<std::uint32_t>(value) > kLastCodePoint) {
        Fail(ReferenceStop::NotACodePoint, opener_, shown, bodyLength_);
        problem_.value = value;
        return;
    } else if (value > 0xffff) {
        const std::uint32_t above = static_cast<std::uint32_t>(value) - 0x10000u;
        Emit(static_cast<char16_t>(kHighSurrogateFirst + (above >> 10)), out);
        Emit(static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu)), out);
    } else {
        Emit(static_cast<char16_t>(value), out);
    }
    lastOpener_ = opener_;
}

void ReferenceStreamDecoder::Emit(char16_t unit, char16_t*& out) {
    *out++ = unit;
    if (trace_ != nullptr)
        trace_->push_back(opener_);
}

void ReferenceStreamDecoder::Fail(ReferenceStop stop, std::uint64_t position, std::u16string_view body,
                                  std::uint64_t bodyLength) {
    problem_.stop = stop;
    problem_.position = position;
    problem_.body.assign(body.substr(0, bodyLimit_));
    problem_.bodyLength = bodyLength;
    body_.clear();
    shown_.clear();
}

std::uint64_t ReferenceStreamDecoder::OpenerOfUnit(const ReferenceStreamDecoder& before,
                                                   std::u16string_view units, std::size_t index) {
    ReferenceStreamDecoder replay = before;
    std::vector<std::uint64_t> openers;
    replay.trace_ = &openers;
    std::vector<char16_t> out(Capacity(units.size()));
    replay.Feed(units, out.data());
    return index < openers.size() ? openers[index] : replay.lastOpener_;
}

}  // namespace convert
