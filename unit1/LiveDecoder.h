// DecodeReferences(the input box's whole text), resumed where the text is as it was at the last call.
#pragma once

#include <string>
#include <vector>

#include "conversion/references.h"
#include "platform/ui/memo.h"

// The decoder takes the text apart from the front, one reference a step, each step consuming the text
// up to and including the first ";" that is left; every step that completes adds one unit. A step
// reads nothing past its ";", so after a change of the input every step that ended before the change
// still ends where it did, with the same unit: the call resumes after the last such step, with the
// units they gave. It keeps every outcome of the whole conversion: the Result, Abandoned, and the
// conversion error with its message.
class LiveDecoder {
  public:
    conversion::DecodeOutcome Decode(const platform::TMemo& input);

  private:
    // After `steps` completed steps the decoder has consumed the first `consumed` units.
    struct Mark {
        qsizetype consumed = 0;
        std::size_t steps = 0;
    };
    std::vector<Mark> marks_;  // a few, in order, all of them within the text as it was
    std::u16string units_;     // the units of the steps up to the last mark, at least
};
