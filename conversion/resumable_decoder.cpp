// The decoding, one unit at a time, as a machine of three states (outside a reference, after a stray
// ";", inside a reference), and the whole-text kernels for the runs in between: wherever no reference
// is open and no "&" waits for its "#", the rest of a piece is handed to DecodeReferencesTo, whose steps
// are those of the whole text up to the last ";" it reads (a step reads nothing past its ";"), and
// the state it leaves after that is found with a search. Only the start of the next piece, up to the
// end of the reference it finishes, goes through the machine; after a stray ";" a search for the next
// "&#" is all that is left to do.
#include "conversion/resumable_decoder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/internal/parse_int32.h"
#include "conversion/references.h"

namespace conversion {

namespace {

constexpr char16_t kAmpersand = u'&';
constexpr char16_t kHash = u'#';
constexpr char16_t kSemicolon = u';';

constexpr char16_t kHighSurrogateFirst = 0xd800;
constexpr char16_t kLowSurrogateFirst = 0xdc00;
constexpr std::uint32_t kLastCodePoint = 0x10ffff;

bool ReadsAsInteger(std::u16string_view body, std::int32_t& value) noexcept {
    return detail::TryParseInt32(body.data(), body.size(), value);
}

ResumeStop StopOf(DecodeStop stop) noexcept {
    switch (stop) {
        case DecodeStop::Complete:
            return ResumeStop::None;
        case DecodeStop::CloserFirst:
            return ResumeStop::CloserFirst;
        case DecodeStop::EmptyReference:
            return ResumeStop::EmptyReference;
        case DecodeStop::NotAnInteger:
            return ResumeStop::NotAnInteger;
    }
    return ResumeStop::None;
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

namespace {

constexpr std::size_t kScanBlock = 64;
constexpr std::size_t kScanReach = 5;  // the units past a block its patterns may reach

// One bit per unit of the block and of the kScanReach units after it (`next`): the digits, the
// units of "&#;", and the digits from "6" up.
struct ScanMasks {
    std::uint64_t digits = 0;
    std::uint64_t syntax = 0;
    std::uint64_t fromSix = 0;
    std::uint64_t nextDigits = 0;
};

constexpr bool IsDigitUnit(char16_t c) noexcept {
    return static_cast<std::uint16_t>(c - u'0') < 10;
}

#if defined(__SSE2__)
ScanMasks MasksOf(const char16_t* t) noexcept {
    // The units as bytes, saturated: a unit beyond 255 (or beyond 32767, read as negative) becomes
    // 255 or 0, which is neither a digit nor "&#;", as it is itself. Signed byte compares on bytes
    // moved by 0x80 then tell whether a byte lies in [low, low + n).
    const __m128i toDigits = _mm_set1_epi8(static_cast<char>(0x80 - u'0'));
    const __m128i toSix = _mm_set1_epi8(static_cast<char>(0x80 - u'6'));
    const __m128i ten = _mm_set1_epi8(static_cast<char>(-0x80 + 10));
    const __m128i four = _mm_set1_epi8(static_cast<char>(-0x80 + 4));
    const __m128i amp = _mm_set1_epi8(static_cast<char>(kAmpersand));
    const __m128i hash = _mm_set1_epi8(static_cast<char>(kHash));
    const __m128i semi = _mm_set1_epi8(static_cast<char>(kSemicolon));
    ScanMasks m;
    for (std::size_t k = 0; k < kScanBlock; k += 16) {
        const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k + 8)));
        const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(v, toDigits), ten);
        const __m128i syntax = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, hash)),
                                            _mm_cmpeq_epi8(v, semi));
        const __m128i fromSix = _mm_cmplt_epi8(_mm_add_epi8(v, toSix), four);
        m.digits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digits))) << k;
        m.syntax |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(syntax))) << k;
        m.fromSix |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(fromSix))) << k;
    }
    for (std::size_t k = 0; k < kScanReach; ++k)
        m.nextDigits |= static_cast<std::uint64_t>(IsDigitUnit(t[kScanBlock + k])) << k;
    return m;
}
#else
ScanMasks MasksOf(const char16_t* t) noexcept {
    ScanMasks m;
    for (std::size_t k = 0; k < kScanBlock; ++k) {
        const char16_t c = t[k];
        m.digits |= static_cast<std::uint64_t>(IsDigitUnit(c)) << k;
        m.syntax |= static_cast<std::uint64_t>(c == kAmpersand || c == kHash || c == kSemicolon) << k;
        m.fromSix |= static_cast<std::uint64_t>(c >= u'6' && c <= u'9') << k;
    }
    for (std::size_t k = 0; k < kScanReach; ++k)
        m.nextDigits |= static_cast<std::uint64_t>(IsDigitUnit(t[kScanBlock + k])) << k;
    return m;
}
#endif

// Whether a reference that may be wide can have its opener within 3 units before `t` or in the block
// from `t` on, which has kScanReach readable units after it. Every such reference shows one of these
// in the block: a unit that is neither a digit nor one of "&#;" (a sign, space or introducer right
// after its "&#", or a "x" after its first "0"), six digits in a row, or five in a row from a "6" up,
// each beginning at most 3 units after the "&".
bool BlockMayHoldWide(const char16_t* t) noexcept {
    const ScanMasks m = MasksOf(t);
    // The digit bits from n units on.
    auto from = [&m](int n) { return m.digits >> n | m.nextDigits << (64 - n); };
    const std::uint64_t fourAfter = from(1) & from(2) & from(3) & from(4);
    return (~(m.digits | m.syntax) | (fourAfter & (m.fromSix | (m.digits & from(5))))) != 0;
}

// The first "&#" in [from, until) that is not followed by one to five digits of at most 65535 and a
// ";", or `size`.
std::size_t FirstUnsureOpener(const char16_t* data, std::size_t size, std::size_t from,
                              std::size_t until) noexcept {
    for (std::size_t i = from; i < until && i + 1 < size; ++i) {
        if (data[i] != kAmpersand || data[i + 1] != kHash)
            continue;
        std::size_t at = i + 2;
        std::uint32_t value = 0;
        while (at < size && at < i + 8 && IsDigitUnit(data[at])) {
            value = value * 10 + static_cast<std::uint32_t>(data[at] - u'0');
            ++at;
        }
        // A reference cut by the end of the text may still become wide; so may any other body, which
        // the slow reading then settles.
        const std::size_t digits = at - (i + 2);
        if (digits == 0 || digits > 5 || value > 0xffff || at == size || data[at] != kSemicolon)
            return i;
        i = at;
    }
    return size;
}

}  // namespace

std::size_t FirstWideOpener(std::u16string_view text) noexcept {
    const char16_t* const data = text.data();
    const std::size_t size = text.size();
    // Blocks that cannot hold a wide reference are passed over in bulk; in one that may, and at the
    // end, the openers are read one by one.
    std::size_t at = 0;
    for (;;) {
        while (at + kScanBlock + kScanReach <= size && !BlockMayHoldWide(data + at))
            at += kScanBlock;
        const std::size_t back = at < 3 ? 0 : at - 3;
        if (at + kScanBlock + kScanReach > size)
            return FirstUnsureOpener(data, size, back, size);
        const std::size_t found = FirstUnsureOpener(data, size, back, at + kScanBlock);
        if (found != size)
            return found;
        at += kScanBlock;
    }
}

}  // namespace detail

ResumableDecoder::ResumableDecoder(Numbering numbering, std::size_t bodyLimit, bool bulk)
    : numbering_(numbering), bodyLimit_(std::max<std::size_t>(bodyLimit, 1)), bulk_(bulk) {}

ResumableDecoder::ResumableDecoder(const DecodeMark& mark, Numbering numbering, std::size_t bodyLimit,
                                   bool bulk)
    : ResumableDecoder(numbering, bodyLimit, bulk) {
    offset_ = mark.position;
    units_ = mark.units;
    mode_ = mark.stray ? Mode::Stray : Mode::Outside;
    stray_ = mark.strayAt;
    pendingAmpersand_ = mark.ampersand;
}

DecodeMark ResumableDecoder::Mark() const noexcept {
    return {offset_, units_, mode_ == Mode::Stray, mode_ == Mode::Stray ? stray_ : 0, pendingAmpersand_};
}

bool ResumableDecoder::GoesOnAs(const DecodeMark& earlier) const noexcept {
    return CanMark() && (mode_ == Mode::Stray) == earlier.stray && pendingAmpersand_ == earlier.ampersand;
}

std::size_t ResumableDecoder::DecodeRun(std::u16string_view rest, char16_t*& out) {
    // With code points the kernels run only up to the first reference whose number may need two
    // units or be no code point (they give every number modulo 65536); that one is read here, and
    // the kernels go on after it.
    std::size_t used = 0;
    for (;;) {
        std::u16string_view run = rest.substr(used);
        const std::size_t wide =
            numbering_ == Numbering::CodePoints ? detail::FirstWideOpener(run) : run.size();
        const bool toTheEnd = wide == run.size();
        run = run.substr(0, wide);
        DecodeStatus status;
        char16_t* const end = DecodeReferencesTo(run, out, status);
        const std::uint64_t base = offset_ + used;
        out = end;
        if (status.stop != DecodeStop::Complete) {
            Fail(StopOf(status.stop), base + status.position, status.body, status.body.size());
            if (status.stop == DecodeStop::CloserFirst)
                problem_.opener = base + run.find(RefOpen, status.position);
            return used + status.position;
        }
        if (status.position != 0) {
            // The body of a reference that decoded holds no "&", so its "&#" is the last one before
            // its ";".
            lastOpener_ = base + run.substr(0, status.position).rfind(RefOpen);
        }
        used += status.position;
        if (toTheEnd) {
            TakeTail(rest.substr(used), offset_ + used);
            return rest.size();
        }
        // Only where the kernels stopped right at that reference (with no stray ";" or open "&"
        // before it), and its ";" is in this piece.
        if (status.position != wide || !ReadReference(rest, used, out) || Failed())
            return used;
    }
}

void ResumableDecoder::TakeTail(std::u16string_view tail, std::uint64_t at) {
    // The kernels stopped here with Complete, so either no "&#" follows, or no ";" at all: the
    // state at the end is found with a search or two rather than unit by unit.
    const std::size_t open = tail.find(RefOpen);
    if (open == std::u16string_view::npos) {
        const std::size_t close = tail.find(kSemicolon);
        if (close != std::u16string_view::npos) {
            mode_ = Mode::Stray;
            stray_ = at + close;
        }
        pendingAmpersand_ = !tail.empty() && tail.back() == kAmpersand;
        return;
    }
    mode_ = Mode::Body;
    opener_ = at + open;
    pendingAmpersand_ = false;
    shown_.clear();
    bodyInvalid_ = false;
    body_.clear();
    bodyLength_ = 0;
    AppendBodyRun(tail.substr(open + RefOpen.size()));
}

std::size_t ResumableDecoder::SkipStray(std::u16string_view rest, std::uint64_t at) {
    // After a stray ";" no reference can decode: the first "&#" abandons, and nothing else counts
    // but whether the last unit is a "&".
    if (pendingAmpersand_ && !rest.empty() && rest.front() == kHash) {
        Fail(ResumeStop::CloserFirst, stray_, {}, 0);
        problem_.opener = at - 1;
        return 0;
    }
    const std::size_t open = rest.find(RefOpen);
    if (open != std::u16string_view::npos) {
        Fail(ResumeStop::CloserFirst, stray_, {}, 0);
        problem_.opener = at + open;
        return open;
    }
    pendingAmpersand_ = !rest.empty() && rest.back() == kAmpersand;
    return rest.size();
}

bool ResumableDecoder::ReadReference(std::u16string_view rest, std::size_t& at, char16_t*& out) {
    const std::size_t close = rest.find(kSemicolon, at + RefOpen.size());
    if (close == std::u16string_view::npos)
        return false;
    const std::uint64_t opener = offset_ + at;
    const std::u16string_view body = rest.substr(at + RefOpen.size(), close - at - RefOpen.size());
    std::int32_t value = 0;
    if (body.empty()) {
        Fail(ResumeStop::EmptyReference, opener, {}, 0);
    } else if (!ReadsAsInteger(body, value)) {
        Fail(ResumeStop::NotAnInteger, opener, body, body.size());
    } else if (numbering_ == Numbering::CodeUnits) {
        *out++ = static_cast<char16_t>(static_cast<std::uint32_t>(value) & 0xffffu);
    } else if (value < 0 || static_cast<std::uint32_t>(value) > kLastCodePoint) {
        Fail(ResumeStop::NotACodePoint, opener, body, body.size());
        problem_.value = value;
    } else if (value > 0xffff) {
        const std::uint32_t above = static_cast<std::uint32_t>(value) - 0x10000u;
        *out++ = static_cast<char16_t>(kHighSurrogateFirst + (above >> 10));
        *out++ = static_cast<char16_t>(kLowSurrogateFirst + (above & 0x3ffu));
    } else {
        *out++ = static_cast<char16_t>(value);
    }
    if (!Failed()) {
        lastOpener_ = opener;
        at = close + RefClose.size();
    }
    return true;
}

char16_t* ResumableDecoder::Feed(std::u16string_view piece, char16_t* out) {
    if (Failed())
        return out;
    char16_t* const start = out;
    // The kernels run from where no reference is open; they leave the state at the end of what they
    // were given, or a reference they do not read, which goes unit by unit, as does the start of the
    // next piece until the reference it finishes has ended. Then they run again.
    const bool bulk = Bulk();
    bool kernels = bulk;
    std::size_t i = 0;
    const std::uint64_t pieceOffset = offset_;
    while (i < piece.size()) {
        if (bulk && mode_ == Mode::Stray) {
            i += SkipStray(piece.substr(i), pieceOffset + i);
            break;
        }
        if (bulk && mode_ == Mode::Body) {
            // The body runs to the next ";", which the machine then reads.
            const std::size_t close = std::min(piece.find(kSemicolon, i), piece.size());
            AppendBodyRun(piece.substr(i, close - i));
            i = close;
            if (i == piece.size())
                break;
        }
        if (kernels && mode_ == Mode::Outside && !pendingAmpersand_) {
            kernels = false;
            offset_ = pieceOffset + i;
            i += DecodeRun(piece.substr(i), out);
            offset_ = pieceOffset;
            if (Failed())
                break;
            continue;
        }
        Step(piece[i], pieceOffset + i, out);
        if (Failed())
            break;
        ++i;
        // A reference has just ended here: the rest of the piece is the kernels' again.
        if (bulk && mode_ == Mode::Outside && !pendingAmpersand_ && piece[i - 1] == kSemicolon)
            kernels = true;
    }
    offset_ = pieceOffset + piece.size();
    units_ += static_cast<std::uint64_t>(out - start);
    return out;
}

void ResumableDecoder::Step(char16_t unit, std::uint64_t position, char16_t*& out) {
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
                // On the whole text this ";" abandons the decoding if, and only if, a "&#" follows it.
                mode_ = Mode::Stray;
                stray_ = position;
            }
            return;
        case Mode::Stray:
            if (pendingAmpersand_ && unit == kHash) {
                Fail(ResumeStop::CloserFirst, stray_, {}, 0);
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

void ResumableDecoder::AppendBody(char16_t unit) {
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

void ResumableDecoder::AppendBodyRun(std::u16string_view units) {
    if (units.size() <= bodyLimit_ && bodyLength_ <= bodyLimit_ - units.size()) {
        body_.append(units);
        bodyLength_ += units.size();
        return;
    }
    for (const char16_t unit : units)
        AppendBody(unit);
}

void ResumableDecoder::EndReference(char16_t*& out) {
    mode_ = Mode::Outside;
    pendingAmpersand_ = false;
    const std::u16string_view shown =
        shown_.empty() ? std::u16string_view(body_) : std::u16string_view(shown_);
    if (bodyLength_ == 0) {
        Fail(ResumeStop::EmptyReference, opener_, {}, 0);
        return;
    }
    std::int32_t value = 0;
    if (bodyInvalid_ || !ReadsAsInteger(body_, value)) {
        Fail(ResumeStop::NotAnInteger, opener_, shown, bodyLength_);
        return;
    }
    if (numbering_ == Numbering::CodeUnits) {
        Emit(static_cast<char16_t>(static_cast<std::uint32_t>(value) & 0xffffu), out);
    } else if (value < 0 || static_cast<std::uint32_t>(value) > kLastCodePoint) {
        Fail(ResumeStop::NotACodePoint, opener_, shown, bodyLength_);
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

void ResumableDecoder::Emit(char16_t unit, char16_t*& out) {
    *out++ = unit;
    if (trace_ != nullptr)
        trace_->push_back(opener_);
}

void ResumableDecoder::Fail(ResumeStop stop, std::uint64_t position, std::u16string_view body,
                            std::uint64_t bodyLength) {
    problem_.stop = stop;
    problem_.position = position;
    problem_.body.assign(body.substr(0, bodyLimit_));
    problem_.bodyLength = bodyLength;
    body_.clear();
    shown_.clear();
}

std::uint64_t ResumableDecoder::OpenerOfUnit(const ResumableDecoder& before, std::u16string_view piece,
                                             std::size_t index) {
    ResumableDecoder replay = before;
    std::vector<std::uint64_t> openers;
    replay.trace_ = &openers;
    std::vector<char16_t> out(Capacity(piece.size()));
    replay.Feed(piece, out.data());
    return index < openers.size() ? openers[index] : replay.lastOpener_;
}

}  // namespace conversion
