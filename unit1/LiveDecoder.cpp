#include "unit1/LiveDecoder.h"

#include <QString>

#include <algorithm>
#include <string_view>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "platform/ui/qtstring.h"

namespace {

// A mark every this many steps: resuming re-reads at most this many references.
constexpr std::size_t kStepsPerMark = 1024;

}  // namespace

std::optional<platform::text::Edit> LiveDecoder::Update(const platform::text::Document& input,
                                                        const platform::text::Change& change,
                                                        const platform::text::Document& output) {
    const qsizetype unchanged = change.Head;
    while (!marks_.empty() && marks_.back().consumed > unchanged)
        marks_.pop_back();
    const Mark start = marks_.empty() ? Mark{} : marks_.back();
    // The units after the resumption are about to be written again.
    agreed_ = std::min(agreed_, start.steps);

    const QString rest = input.TextRange(start.consumed, input.TextLength());
    const std::u16string_view view = platform::ToU16View(rest);
    // Decoded straight after the units kept.
    units_.resize(start.steps + conversion::DecodedCapacity(view.size()));
    conversion::DecodeStatus status;
    const char16_t* end = conversion::DecodeReferencesTo(view, units_.data() + start.steps, status);
    const std::size_t stepsGiven = static_cast<std::size_t>(end - (units_.data() + start.steps));
    if (status.stop == conversion::DecodeStop::NotAnInteger) {
        units_.resize(start.steps);
        throw platform::EConvertError(conversion::NotAnIntegerMessage(status.body));
    }
    if (status.stop != conversion::DecodeStop::Complete) {
        units_.resize(start.steps);
        return std::nullopt;
    }
    units_.resize(start.steps + stepsGiven);

    // The k-th ";" of the rest ends its k-th step, for as many steps as gave a unit. They are counted
    // a block at a time (a loop the compiler turns into vector code), and looked for one by one only
    // in the blocks where a mark falls.
    constexpr std::size_t kBlock = 256;
    std::size_t steps = 0;
    for (std::size_t at = 0; at < view.size() && steps < stepsGiven; at += kBlock) {
        const std::size_t blockEnd = std::min(view.size(), at + kBlock);
        std::size_t closers = 0;
        for (std::size_t i = at; i < blockEnd; ++i)
            closers += static_cast<std::size_t>(view[i] == u';');
        const std::size_t toNextMark = kStepsPerMark - (start.steps + steps) % kStepsPerMark;
        if (closers < toNextMark && steps + closers < stepsGiven) {
            steps += closers;
            continue;
        }
        for (std::size_t i = at; i < blockEnd && steps < stepsGiven; ++i) {
            if (view[i] != u';')
                continue;
            ++steps;
            if ((start.steps + steps) % kStepsPerMark == 0)
                marks_.push_back({start.consumed + static_cast<qsizetype>(i) + 1, start.steps + steps});
        }
    }

    // The output from the first unit that may differ to its end becomes the result from there to its
    // first U+0000.
    const std::size_t from = synced_ && output.Revision() == outputRevision_ ? agreed_ : 0;
    const std::size_t zero = units_.find(u'\0', from);
    const std::size_t shown = zero == std::u16string::npos ? units_.size() : zero;
    platform::text::Edit edit;
    edit.From = static_cast<qsizetype>(from);
    edit.To = output.TextLength();
    edit.Text = platform::ToQString(std::u16string_view(units_).substr(from, shown - from));
    edit.Length = edit.Text.size();
    synced_ = false;
    pendingAgreed_ = shown;
    return edit;
}

void LiveDecoder::Applied(const platform::text::Document& output) {
    synced_ = true;
    outputRevision_ = output.Revision();
    agreed_ = pendingAgreed_;
}
