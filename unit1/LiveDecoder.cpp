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

// The input is decoded in chunks of about this many units, read into one buffer used again.
constexpr qsizetype kChunkUnits = 32 * 1024;

}  // namespace

void LiveDecoder::AddMarks(std::u16string_view view, qsizetype consumed, std::size_t stepsBefore,
                           std::size_t stepsGiven) {
    // The k-th ";" of the view ends its k-th step, for as many steps as gave a unit. They are counted
    // a block at a time (a loop the compiler turns into vector code), and looked for one by one only
    // in the blocks where a mark falls.
    constexpr std::size_t kBlock = 256;
    std::size_t steps = 0;
    for (std::size_t at = 0; at < view.size() && steps < stepsGiven; at += kBlock) {
        const std::size_t blockEnd = std::min(view.size(), at + kBlock);
        std::size_t closers = 0;
        for (std::size_t i = at; i < blockEnd; ++i)
            closers += static_cast<std::size_t>(view[i] == u';');
        const std::size_t toNextMark = kStepsPerMark - (stepsBefore + steps) % kStepsPerMark;
        if (closers < toNextMark && steps + closers < stepsGiven) {
            steps += closers;
            continue;
        }
        for (std::size_t i = at; i < blockEnd && steps < stepsGiven; ++i) {
            if (view[i] != u';')
                continue;
            ++steps;
            if ((stepsBefore + steps) % kStepsPerMark == 0)
                marks_.push_back({consumed + static_cast<qsizetype>(i) + 1, stepsBefore + steps});
        }
    }
}

std::optional<platform::text::Edit> LiveDecoder::Update(const platform::text::Document& input,
                                                        const platform::text::Change& change,
                                                        const platform::text::Document& output) {
    // Steps after the change start again where the old text's did: from the first mark past the
    // change's end on, the steps (and their units) are those of the last Result, moved.
    const qsizetype unchanged = change.Head;
    const qsizetype oldEnd = change.OldLength - change.Tail;
    const qsizetype delta = input.TextLength() - change.OldLength;
    std::vector<Mark> later;
    if (current_) {
        auto rejoin = std::upper_bound(marks_.begin(), marks_.end(), oldEnd,
                                       [](qsizetype at, const Mark& m) { return at < m.consumed; });
        later.assign(rejoin, marks_.end());
    }
    current_ = false;
    while (!marks_.empty() && marks_.back().consumed > unchanged)
        marks_.pop_back();
    const Mark start = marks_.empty() ? Mark{} : marks_.back();
    // Marks found on the way count only with the units they follow, which a failure does not keep.
    const std::size_t marksKept = marks_.size();

    // The rest of the input is read a chunk at a time into one buffer, each chunk ending just after
    // a ";" (a step never reads past its ";", so the steps of a chunk are those of the whole), and
    // only the last taking what follows the last ";".
    fresh_.clear();
    const qsizetype total = later.empty() ? input.TextLength() : later.front().consumed + delta;
    qsizetype at = start.consumed;
    while (at < total) {
        chunk_.resize(0);
        qsizetype end = std::min(total, at + kChunkUnits);
        input.AppendRange(chunk_, at, end);
        qsizetype cut = chunk_.lastIndexOf(u';') + 1;
        while (cut == 0 && end < total) {  // a long run without ";": read on until one
            const qsizetype more = std::min(total, end + kChunkUnits);
            input.AppendRange(chunk_, end, more);
            end = more;
            cut = chunk_.lastIndexOf(u';') + 1;
        }
        if (end == total)
            cut = chunk_.size();
        const std::u16string_view view = platform::ToU16View(chunk_).substr(0, static_cast<std::size_t>(cut));
        const std::size_t before = fresh_.size();
        fresh_.resize(before + conversion::DecodedCapacity(view.size()));
        conversion::DecodeStatus status;
        const char16_t* written = conversion::DecodeReferencesTo(view, fresh_.data() + before, status);
        fresh_.resize(static_cast<std::size_t>(written - fresh_.data()));
        // units_ stays what the output shows unless there is a Result.
        if (status.stop != conversion::DecodeStop::Complete) {
            marks_.resize(marksKept);
            if (status.stop == conversion::DecodeStop::NotAnInteger)
                throw platform::EConvertError(conversion::NotAnIntegerMessage(status.body));
            return std::nullopt;
        }
        AddMarks(view, at, start.steps + before, fresh_.size() - before);
        at += cut;
    }

    // From the rejoining mark on, the last Result goes on as it was.
    const std::size_t fromKept = later.empty() ? units_.size() : later.front().steps;
    const std::size_t given = fresh_.size();
    for (const Mark& m : later) {
        const Mark moved{m.consumed + delta, m.steps - fromKept + start.steps + given};
        if (marks_.empty() || moved.consumed > marks_.back().consumed)
            marks_.push_back(moved);
    }
    const bool shownWhole = shown_ == units_.size() && fresh_.find(u'\0') == std::u16string::npos;
    if (!later.empty() && shownWhole && synced_ && output.Revision() == outputRevision_) {
        // The output is the last Result, which changes only between the two marks.
        platform::text::Edit edit;
        edit.From = static_cast<qsizetype>(start.steps);
        edit.To = static_cast<qsizetype>(fromKept);
        edit.Text = platform::ToQString(fresh_);
        edit.Length = edit.Text.size();
        units_.replace(start.steps, fromKept - start.steps, fresh_);
        current_ = true;
        synced_ = false;
        pendingShown_ = units_.size();
        return edit;
    }
    if (!later.empty())
        fresh_.append(std::u16string_view(units_).substr(fromKept));

    // The output shows the result up to its first U+0000. Where it still shows the last result, only
    // the units between the two results' common head and tail are handed over, found here in memory
    // rather than in the output's document; otherwise the whole result, for the output to compare.
    const std::size_t oldShown = shown_;
    const std::size_t keptZero = std::u16string_view(units_).substr(0, start.steps).find(u'\0');
    std::size_t newShown = keptZero;
    if (keptZero == std::u16string_view::npos) {
        const std::size_t zero = fresh_.find(u'\0');
        newShown = start.steps + (zero == std::u16string::npos ? fresh_.size() : zero);
    }
    const std::u16string_view kept =
        std::u16string_view(units_).substr(0, std::min(start.steps, units_.size()));
    auto unitAt = [&](std::size_t i) { return i < start.steps ? kept[i] : fresh_[i - start.steps]; };
    // Units [from, to) of the new result.
    auto newUnits = [&](std::size_t from, std::size_t to) {
        QString out;
        out.reserve(static_cast<qsizetype>(to - from));
        if (from < start.steps)
            out += platform::ToQString(kept.substr(from, std::min(to, start.steps) - from));
        if (to > start.steps) {
            const std::size_t at = std::max(from, start.steps) - start.steps;
            out += platform::ToQString(std::u16string_view(fresh_).substr(at, to - start.steps - at));
        }
        return out;
    };
    platform::text::Edit edit;
    if (synced_ && output.Revision() == outputRevision_) {
        std::size_t head = std::min({start.steps, oldShown, newShown});
        const std::size_t most = std::min(oldShown, newShown);
        if (head < most) {
            const auto [o, n] =
                std::mismatch(units_.begin() + static_cast<std::ptrdiff_t>(head),
                              units_.begin() + static_cast<std::ptrdiff_t>(most),
                              fresh_.begin() + static_cast<std::ptrdiff_t>(head - start.steps));
            head = static_cast<std::size_t>(o - units_.begin());
            (void)n;
        }
        std::size_t tail = 0;
        while (tail < oldShown - head && tail < newShown - head &&
               units_[oldShown - 1 - tail] == unitAt(newShown - 1 - tail))
            ++tail;
        edit.From = static_cast<qsizetype>(head);
        edit.To = static_cast<qsizetype>(oldShown - tail);
        edit.Text = newUnits(head, newShown - tail);
    } else {
        edit.From = 0;
        edit.To = output.TextLength();
        edit.Text = newUnits(0, newShown);
    }
    edit.Length = edit.Text.size();
    units_.resize(start.steps);
    units_ += fresh_;
    current_ = true;
    synced_ = false;
    pendingShown_ = newShown;
    return edit;
}

void LiveDecoder::Applied(const platform::text::Document& output) {
    synced_ = true;
    outputRevision_ = output.Revision();
    shown_ = pendingShown_;
}
