#include "unit1/LiveDecoder.h"

#include <algorithm>

#include "platform/ui/qtstring.h"

namespace {

// A mark every this many steps: resuming re-reads at most this many references.
constexpr std::size_t kStepsPerMark = 1024;

}  // namespace

conversion::DecodeOutcome LiveDecoder::Decode(const platform::TMemo& input) {
    const qsizetype unchanged = input.LastChange().Head;
    while (!marks_.empty() && marks_.back().consumed > unchanged)
        marks_.pop_back();
    const Mark start = marks_.empty() ? Mark{} : marks_.back();

    const QString rest = input.TextRange(start.consumed, input.TextLength());
    const std::u16string_view view = platform::ToU16View(rest);
    conversion::DecodeOutcome tail = conversion::DecodeReferences(view);  // a bad number throws here
    units_.resize(start.steps);
    if (!tail)
        return std::nullopt;

    // The k-th ";" of the rest ends its k-th step, for as many steps as gave a unit. They are counted
    // a block at a time (a loop the compiler turns into vector code), and looked for one by one only
    // in the blocks where a mark falls.
    constexpr std::size_t kBlock = 256;
    const std::size_t stepsGiven = tail->size();
    std::size_t steps = 0;
    for (std::size_t at = 0; at < view.size() && steps < stepsGiven; at += kBlock) {
        const std::size_t end = std::min(view.size(), at + kBlock);
        std::size_t closers = 0;
        for (std::size_t i = at; i < end; ++i)
            closers += static_cast<std::size_t>(view[i] == u';');
        const std::size_t toNextMark = kStepsPerMark - (start.steps + steps) % kStepsPerMark;
        if (closers < toNextMark && steps + closers < stepsGiven) {
            steps += closers;
            continue;
        }
        for (std::size_t i = at; i < end && steps < stepsGiven; ++i) {
            if (view[i] != u';')
                continue;
            ++steps;
            if ((start.steps + steps) % kStepsPerMark == 0)
                marks_.push_back({start.consumed + static_cast<qsizetype>(i) + 1, start.steps + steps});
        }
    }
    units_ += *tail;
    return units_;
}
