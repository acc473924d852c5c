// Keeps the output document equal to EncodeReferences(the input document's whole text) while the
// input changes.
#pragma once

#include <cstdint>

#include "platform/ui/text/document.h"

// Each code unit has a reference of its own, so after a change of the input only the references of
// the units it touched are written again: an edit costs what it changed, whatever the size of the
// text. Where the output no longer holds the encoding of the input (the user typed into it, or an
// edit of it failed), the whole input is encoded afresh.
class LiveEncoder {
  public:
    // The edit of the output that follows `change` of the input. A long one comes in pieces, read
    // from the input as the edit is made, so it is to be applied at once.
    platform::text::Edit Update(platform::text::Document& input, const platform::text::Change& change,
                                const platform::text::Document& output);
    // The edit Update gave has been made.
    void Applied(const platform::text::Document& output);

  private:
    bool synced_ = false;  // the output holds the encoding of the input as it was at the last update
    std::uint64_t outputRevision_ = 0;
};
