// Decoding references that arrive in pieces, for files and pipes: the converter's own resumable
// decoding (conversion/resumable_decoder.h), with a body limit that keeps the memory of a stream
// bounded whatever its references hold.
#pragma once

#include <cstddef>

#include "conversion/resumable_decoder.h"

namespace convert {

using conversion::Numbering;
using ReferenceStop = conversion::ResumeStop;
using ReferenceProblem = conversion::DecodeProblem;

class ReferenceStreamDecoder : public conversion::ResumableDecoder {
  public:
    // A body longer than this is not kept whole; an error then shows its first units.
    static constexpr std::size_t kBodyLimit = 65536;

    explicit ReferenceStreamDecoder(Numbering numbering = Numbering::CodeUnits,
                                    std::size_t bodyLimit = kBodyLimit, bool bulk = true)
        : ResumableDecoder(numbering, bodyLimit, bulk) {}
};

}  // namespace convert
