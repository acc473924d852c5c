#include "unit1/LiveDecoder.h"

#include <QString>

#include <algorithm>
#include <string_view>

#include "conversion/references.h"
#include "conversion/resumable_decoder.h"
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
                marks_.push_back({static_cast<std::uint64_t>(consumed) + i + 1, stepsBefore + steps});
        }
    }
}

std::optional<platform::text::Edit> LiveDecoder::Update(const platform::text::Document& input,
                                                        const platform::text::Change& change,
                                                        const platform::text::Document& output) {
    // Steps after the change start again where the old text's did: from the first mark past the
    // change's end on, the steps (and their units) are those of the last Result, moved, provided the
    // decoding reaches that mark in the state it was in then.
    const qsizetype unchanged = change.Head;
    const qsizetype oldEnd = change.OldLength - change.Tail;
    const qsizetype delta = input.TextLength() - change.OldLength;
    std::vector<conversion::DecodeMark> later;
    if (current_) {
        auto rejoin = std::upper_bound(marks_.begin(), marks_.end(), oldEnd,
                                       [](qsizetype at, const conversion::DecodeMark& m) {
                                           return at < static_cast<qsizetype>(m.position);
                                       });
        later.assign(rejoin, marks_.end());
    }
    current_ = false;
    while (!marks_.empty() && static_cast<qsizetype>(marks_.back().position) > unchanged)
        marks_.pop_back();
    const conversion::DecodeMark start = marks_.empty() ? conversion::DecodeMark{} : marks_.back();
    const std::size_t startSteps = static_cast<std::size_t>(start.units);
    // Marks found on the way count only with the units they follow, which a failure does not keep.
    const std::size_t marksKept = marks_.size();

    // The rest of the input is read a chunk at a time into one buffer and fed to one resumable
    // decoding, which carries what a chunk leaves open (a reference, or a ";" that abandons the
    // decoding if a "&#" comes) into the next.
    fresh_.clear();
    conversion::ResumableDecoder decoder(start);
    qsizetype at = static_cast<qsizetype>(start.position);
    qsizetype total =
        later.empty() ? input.TextLength() : static_cast<qsizetype>(later.front().position) + delta;
    for (;;) {
        while (at < total) {
            chunk_.resize(0);
            const qsizetype end = std::min(total, at + kChunkUnits);
            input.AppendRange(chunk_, at, end);
            const std::u16string_view view = platform::ToU16View(chunk_);
            const std::size_t before = fresh_.size();
            fresh_.resize(before + conversion::ResumableDecoder::Capacity(view.size()));
            const char16_t* written = decoder.Feed(view, fresh_.data() + before);
            fresh_.resize(static_cast<std::size_t>(written - fresh_.data()));
            // units_ stays what the output shows unless there is a Result.
            if (decoder.Failed()) {
                marks_.resize(marksKept);
                const conversion::DecodeProblem& problem = decoder.Problem();
                if (problem.stop == conversion::ResumeStop::NotAnInteger)
                    throw platform::EConvertError(conversion::NotAnIntegerMessage(problem.body));
                return std::nullopt;
            }
            AddMarks(view, at, startSteps + before, fresh_.size() - before);
            at = end;
        }
        // The mark rejoins only if the decoding goes on from it as it did: a ";" the change left
        // without its reference, with no "&#" after it up to here, makes the next "&#" abandon it.
        if (later.empty() || decoder.GoesOnAs(later.front()))
            break;
        later.clear();
        total = input.TextLength();
    }

    // From the rejoining mark on, the last Result goes on as it was.
    const std::size_t fromKept =
        later.empty() ? units_.size() : static_cast<std::size_t>(later.front().units);
    const std::size_t given = fresh_.size();
    for (const conversion::DecodeMark& m : later) {
        conversion::DecodeMark moved = m;
        moved.position = static_cast<std::uint64_t>(static_cast<qsizetype>(m.position) + delta);
        moved.units = m.units - fromKept + startSteps + given;
        if (marks_.empty() || moved.position > marks_.back().position)
            marks_.push_back(moved);
    }
    const bool shownWhole = shown_ == units_.size() && fresh_.find(u'\0') == std::u16string::npos;
    if (!later.empty() && shownWhole && synced_ && output.Revision() == outputRevision_) {
        // The output is the last Result, which changes only between the two marks.
        platform::text::Edit edit;
        edit.From = static_cast<qsizetype>(startSteps);
        edit.To = static_cast<qsizetype>(fromKept);
        edit.Text = platform::ToQString(fresh_);
        edit.Length = edit.Text.size();
        units_.replace(startSteps, fromKept - startSteps, fresh_);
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
    const std::size_t keptZero = std::u16string_view(units_).substr(0, startSteps).find(u'\0');
    std::size_t newShown = keptZero;
    if (keptZero == std::u16string_view::npos) {
        const std::size_t zero = fresh_.find(u'\0');
        newShown = startSteps + (zero == std::u16string::npos ? fresh_.size() : zero);
    }
    const std::u16string_view kept =
        std::u16string_view(units_).substr(0, std::min(startSteps, units_.size()));
    auto unitAt = [&](std::size_t i) { return i < startSteps ? kept[i] : fresh_[i - startSteps]; };
    // Units [from, to) of the new result.
    auto newUnits = [&](std::size_t from, std::size_t to) {
        QString out;
        out.reserve(static_cast<qsizetype>(to - from));
        if (from < startSteps)
            out += platform::ToQString(kept.substr(from, std::min(to, startSteps) - from));
        if (to > startSteps) {
            const std::size_t at = std::max(from, startSteps) - startSteps;
            out += platform::ToQString(std::u16string_view(fresh_).substr(at, to - startSteps - at));
        }
        return out;
    };
    platform::text::Edit edit;
    if (synced_ && output.Revision() == outputRevision_) {
        std::size_t head = std::min({startSteps, oldShown, newShown});
        const std::size_t most = std::min(oldShown, newShown);
        if (head < most) {
            const auto [o, n] =
                std::mismatch(units_.begin() + static_cast<std::ptrdiff_t>(head),
                              units_.begin() + static_cast<std::ptrdiff_t>(most),
                              fresh_.begin() + static_cast<std::ptrdiff_t>(head - startSteps));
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
    units_.resize(startSteps);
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
