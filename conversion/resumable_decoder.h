// Decoding references that arrive in pieces, and that can be taken up again from a mark: the same
// units, and the same stop at the same place (Complete, the two ways of being Abandoned, the
// conversion error with its body), as the whole-text decoding of references.h, wherever the pieces are
// cut and whichever mark the decoding goes on from.
//
// Positions count UTF-16 code units from the start of the whole text. What is carried from one piece
// to the next is a few flags and, inside a reference, its body so far; a body longer than a chosen
// limit is kept only in a reduced form that reads as the same number, so that memory stays bounded
// on a stream of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

enum class Numbering {
    CodeUnits,   // one unit per reference, the number modulo 65536: the window's format
    CodePoints,  // one code point per reference; a number that is no code point stops the decoding
};

enum class ResumeStop {
    None,            // nothing has stopped the decoding (yet)
    CloserFirst,     // Abandoned: a ";" stands before the next "&#"
    EmptyReference,  // Abandoned: "&#;"
    NotAnInteger,    // the conversion error
    NotACodePoint,   // CodePoints only: the number is negative or beyond U+10FFFF
};

struct DecodeProblem {
    ResumeStop stop = ResumeStop::None;
    // CloserFirst: the ";"; otherwise the "&#" of the reference.
    std::uint64_t position = 0;
    // CloserFirst: the "&#" whose coming made that ";" stand first.
    std::uint64_t opener = 0;
    // NotAnInteger and NotACodePoint: the body as it stands in the text, or its first units when it
    // is longer than the body limit; bodyLength is its whole length.
    std::u16string body;
    std::uint64_t bodyLength = 0;
    std::int32_t value = 0;  // NotACodePoint: the number
};

// Where a decoding stands between two units, with no reference open: all it needs to go on from there
// as if the text before had just been read. A mark is made by the decoder (ResumableDecoder::Mark) or,
// right after a ";" that ended a reference, from the two counts alone (the flags then all false).
struct DecodeMark {
    std::uint64_t position = 0;  // units of text read
    std::uint64_t units = 0;     // units the decoding has given for them
    // A ";" stood before any "&#" since the last reference, so the next "&#" abandons the decoding;
    // strayAt is that ";".
    bool stray = false;
    std::uint64_t strayAt = 0;
    bool ampersand = false;  // the last unit read is a "&" that a "#" would make an opener
};

class ResumableDecoder {
  public:
    // No limit: the body of the conversion error is always the whole body, as on the whole text.
    static constexpr std::size_t kWholeBody = std::numeric_limits<std::size_t>::max();

    // `bulk` off reads every unit one by one, as the tests compare it; on, runs of whole references go
    // through the whole-text decoding's kernels.
    explicit ResumableDecoder(Numbering numbering = Numbering::CodeUnits, std::size_t bodyLimit = kWholeBody,
                              bool bulk = true);
    // Goes on from `mark`: the next piece fed is the text from mark.position on.
    ResumableDecoder(const DecodeMark& mark, Numbering numbering = Numbering::CodeUnits,
                     std::size_t bodyLimit = kWholeBody, bool bulk = true);

    // The room Feed needs at `out` for a piece of `units` units.
    static constexpr std::size_t Capacity(std::size_t units) noexcept { return units / 4 + 4; }

    // Decodes the next piece into `out` and returns the end of what it wrote. Once the decoding has
    // stopped, what was written is what the references before the stop gave, and every later call
    // writes nothing. The end of the text needs no call: an unfinished reference is ignored, and a
    // decoding that has not stopped by then is Complete.
    char16_t* Feed(std::u16string_view piece, char16_t* out);

    const DecodeProblem& Problem() const noexcept { return problem_; }
    bool Failed() const noexcept { return problem_.stop != ResumeStop::None; }

    std::uint64_t Position() const noexcept { return offset_; }  // units of the text read, from its start
    std::uint64_t Units() const noexcept { return units_; }      // units given so far

    // Whether a mark can be made here: no reference is open and the decoding has not stopped.
    bool CanMark() const noexcept { return !Failed() && mode_ != Mode::Body; }
    DecodeMark Mark() const noexcept;  // only where CanMark()

    // Whether, given the same text from here on as followed `earlier`, the decoding goes on exactly as
    // it did from there: the same units and the same kind of stop (a CloserFirst then reports its own
    // ";", which may stand elsewhere). The flags of the two must agree; a pending stray ";" is what
    // turns the first later "&#" into Abandoned.
    bool GoesOnAs(const DecodeMark& earlier) const noexcept;

    // The "&#" of the reference that gave the last unit written so far (0 before the first, and
    // after a resumption until the next).
    std::uint64_t LastOpener() const noexcept { return lastOpener_; }

    // Where the reference stands that gave unit `index` of what Feed(piece) writes when called on a
    // decoder in the state `before` is in: its "&#". Slow; for reporting.
    static std::uint64_t OpenerOfUnit(const ResumableDecoder& before, std::u16string_view piece,
                                      std::size_t index);

  private:
    enum class Mode {
        Outside,  // looking for the next "&#"
        Stray,    // a ";" stood before any "&#": the next "&#" abandons the decoding
        Body,     // inside a reference, up to its ";"
    };

    bool Bulk() const noexcept { return bulk_ && trace_ == nullptr; }
    std::size_t DecodeRun(std::u16string_view rest, char16_t*& out);
    // The state after `tail` (at `at`), which follows what the kernels read and holds no whole
    // reference.
    void TakeTail(std::u16string_view tail, std::uint64_t at);
    // Stray: how much of `rest` (at `at`) is read up to the "&#" that abandons, or all of it.
    std::size_t SkipStray(std::u16string_view rest, std::uint64_t at);
    // Reads the reference whose "&#" is at rest[at], if its ";" is in `rest`, and moves `at` past it.
    bool ReadReference(std::u16string_view rest, std::size_t& at, char16_t*& out);
    void Step(char16_t unit, std::uint64_t position, char16_t*& out);
    void AppendBody(char16_t unit);
    void AppendBodyRun(std::u16string_view units);
    void EndReference(char16_t*& out);
    void Emit(char16_t unit, char16_t*& out);
    void Fail(ResumeStop stop, std::uint64_t position, std::u16string_view body, std::uint64_t bodyLength);

    Numbering numbering_;
    std::size_t bodyLimit_;
    bool bulk_;
    Mode mode_ = Mode::Outside;
    bool pendingAmpersand_ = false;  // the unit before was "&"
    std::uint64_t offset_ = 0;       // units fed before the current piece
    std::uint64_t units_ = 0;        // units given so far
    std::uint64_t stray_ = 0;        // Stray: the ";"
    std::uint64_t opener_ = 0;       // Body: the "&#"
    // Body: the body, whole while bodyLength_ is within the limit, reduced beyond it (or empty once
    // it can no longer be a number); shown_ then keeps its first units for the message.
    std::u16string body_;
    std::u16string shown_;
    std::uint64_t bodyLength_ = 0;
    bool bodyInvalid_ = false;
    std::uint64_t lastOpener_ = 0;
    DecodeProblem problem_;
    std::vector<std::uint64_t>* trace_ = nullptr;  // OpenerOfUnit: every unit's "&#"
};

namespace detail {

// A reference body that reads as the same number, or fails the same way, after any further text as
// `body` does: runs of leading spaces and of leading zeros shortened. Nothing when no text after it
// can make it a valid integer.
std::optional<std::u16string> ReduceBody(std::u16string_view body);

// The first "&#" in `text` whose number may lie beyond 0..65535, or text.size(): one that is not
// followed by one to five decimal digits of at most 65535 and a ";". Before it, every reference
// reads the same in both numberings.
std::size_t FirstWideOpener(std::u16string_view text) noexcept;

}  // namespace detail

}  // namespace conversion
