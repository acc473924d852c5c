// Keeps the output document equal to DecodeReferences(the input document's whole text), resumed where
// the text is as it was at the last update.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/resumable_decoder.h"
#include "platform/ui/text/document.h"

// The decoder takes the text apart from the front, one reference a step, each step consuming the text
// up to and including the first ";" that is left; every step that completes adds one unit. A step
// reads nothing past its ";", so after a change of the input every step that ended before the change
// still ends where it did, with the same unit: the update resumes after the last such step, with the
// units they gave, and hands the output only what follows them. The decoding itself is the
// converter's resumable one, which also knows when a ";" left without its reference abandons
// everything after it. It keeps every outcome of the whole conversion: the Result, Abandoned, and
// the conversion error with its message.
class LiveDecoder {
  public:
    // The edit of the output that follows `change` of the input: none for Abandoned, which leaves the
    // output as it is. A reference that is not a number throws EConvertError, and leaves it too.
    std::optional<platform::text::Edit> Update(const platform::text::Document& input,
                                               const platform::text::Change& change,
                                               const platform::text::Document& output);
    // The edit Update gave has been made.
    void Applied(const platform::text::Document& output);

  private:
    void AddMarks(std::u16string_view view, qsizetype consumed, std::size_t stepsBefore,
                  std::size_t stepsGiven);

    // A few, in order, all of them within the text as it was, each right after a ";" that ended a
    // reference: the decoding there stands outside any reference, with no stray ";" pending.
    std::vector<conversion::DecodeMark> marks_;
    std::u16string units_;  // the units of the last Result
    std::u16string fresh_;  // the units decoded after the resumption, before they join units_
    QString chunk_;         // the part of the input being decoded

    // units_ and the marks are those of the input as it is (the last update gave a Result).
    bool current_ = false;
    // The output shows the first shown_ units of units_ (up to the first U+0000), while its revision
    // is the one the last edit left.
    bool synced_ = false;
    std::uint64_t outputRevision_ = 0;
    std::size_t shown_ = 0;
    std::size_t pendingShown_ = 0;
};
