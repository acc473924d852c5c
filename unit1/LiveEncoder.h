// Keeps the output box equal to EncodeReferences(the input box's whole text) while the input changes.
#pragma once

#include <cstdint>

#include "platform/ui/memo.h"

// Each code unit has a reference of its own, so after a change of the input only the references of
// the units it touched are written again: an edit costs what it changed, whatever the size of the
// text. Where the output no longer holds the encoding of the input (the user typed into it, or an
// update failed), the whole input is encoded afresh.
class LiveEncoder {
  public:
    void Update(platform::TMemo& input, platform::TMemo& output);

  private:
    bool synced_ = false;  // the output holds the encoding of the input as it was at the last update
    std::uint64_t outputRevision_ = 0;
};
