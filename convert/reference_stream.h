// Decoding references that arrive in pieces: the same result, unit for unit, and the same stop, at
// the same place, as DecodeReferences on the whole text, wherever the pieces are cut.
//
// Everything here counts UTF-16 code units from the start of the stream. Memory stays bounded: what
// is carried from one piece to the next is a few flags and the body of a reference still open, and a
// body longer than a set limit is kept only in a reduced form that reads as the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace convert {

enum class Numbering {
    CodeUnits,   // one reference per UTF-16 code unit, the number modulo 65536: the window's format
    CodePoints,  // one reference per code point; a number that is no code point is an error
};

enum class ReferenceStop {
    None,            // nothing went wrong (yet)
    CloserFirst,     // Abandoned: a ";" stands before the next "&#"
    EmptyReference,  // Abandoned: "&#;"
    NotAnInteger,    // the conversion error
    NotACodePoint,   // CodePoints only: the number is negative or beyond U+10FFFF
};

struct ReferenceProblem {
    ReferenceStop stop = ReferenceStop::None;
    // CloserFirst: the ";"; otherwise the "&#" of the reference.
    std::uint64_t position = 0;
    // CloserFirst: the "&#" whose coming made that ";" stand first.
    std::uint64_t opener = 0;
    // NotAnInteger and NotACodePoint: the body as it stands in the input, or its first units when it
    // is longer than the decoder's body limit; bodyLength is its whole length.
    std::u16string body;
    std::uint64_t bodyLength = 0;
    std::int32_t value = 0;  // NotACodePoint: the number
};

class ReferenceStreamDecoder {
  public:
    // A body longer than this is not kept whole; an error then shows its first units.
    static constexpr std::size_t kBodyLimit = 65536;

    // `bulk` off decodes every unit one by one, as the tests and the search for a unit's reference
    // do; with it on, the runs between pieces' edges go through the converter's own decoding.
    explicit ReferenceStreamDecoder(Numbering numbering = Numbering::CodeUnits,
                                    std::size_t bodyLimit = kBodyLimit, bool bulk = true);

    // The room Feed needs at `out` for a piece of `units` units.
    static constexpr std::size_t Capacity(std::size_t units) noexcept { return units / 4 + 4; }

    // Decodes the next piece into `out` and returns the end of what it wrote. Once a problem is found,
    // what was written is what the references before it gave, and every later call writes nothing.
    // The end of the stream needs no call: an unfinished reference is ignored, as on the whole text.
    char16_t* Feed(std::u16string_view units, char16_t* out);

    const ReferenceProblem& Problem() const noexcept { return problem_; }
    bool Failed() const noexcept { return problem_.stop != ReferenceStop::None; }

    // The "&#" of the reference that gave the last unit written so far (0 before the first).
    std::uint64_t LastOpener() const noexcept { return lastOpener_; }

    // Where the reference stands that gave unit `index` of what Feed(units) writes when called on a
    // decoder in the state `before` is in: its "&#". Slow; for reporting.
    static std::uint64_t OpenerOfUnit(const ReferenceStreamDecoder& before, std::u16string_view units,
                                      std::size_t index);

  private:
    enum class Mode {
        Outside,  // looking for the next "&#"
        Stray,    // a ";" stood before any "&#": the next "&#" abandons the call
        Body,     // inside a reference, up to its ";"
    };

    void Step(char16_t unit, std::uint64_t position, char16_t*& out);
    void AppendBody(char16_t unit);
    void EndReference(char16_t*& out);
    void Emit(char16_t unit, char16_t*& out);
    void Fail(ReferenceStop stop, std::uint64_t position, std::u16string_view body, std::uint64_t bodyLength);

    Numbering numbering_;
    std::size_t bodyLimit_;
    bool bulk_;
    Mode mode_ = Mode::Outside;
    bool pendingAmpersand_ = false;  // the unit before was "&"
    std::uint64_t offset_ = 0;       // units fed before the current piece
    std::uint64_t stray_ = 0;        // Stray: the ";"
    std::uint64_t opener_ = 0;       // Body: the "&#"
    // Body: the body, whole while bodyLength_ is within the limit, reduced beyond it (or empty once
    // it can no longer be a number); shown_ then keeps its first units for the message.
    std::u16string body_;
    std::u16string shown_;
    std::uint64_t bodyLength_ = 0;
    bool bodyInvalid_ = false;
    std::uint64_t lastOpener_ = 0;
    ReferenceProblem problem_;
    std::vector<std::uint64_t>* trace_ = nullptr;  // OpenerOfUnit: every unit's "&#"
};

namespace detail {

// A reference body that reads as the same number, or fails the same way, after any further text as
// `body` does: runs of leading spaces and of leading zeros shortened. Nothing when no text after it
// can make it a valid integer.
std::optional<std::u16string> ReduceBody(std::u16string_view body);

}  // namespace detail

}  // namespace convert
