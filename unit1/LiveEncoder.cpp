#include "unit1/LiveEncoder.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <string>

#include "conversion/references.h"
#include "platform/ui/qtstring.h"

namespace {

// Changes of at most this many units are encoded whole; longer ones go to the output in chunks of
// this size, so that a megabyte result never exists twice.
constexpr qsizetype kEncodeChunkUnits = 64 * 1024;

// Appends the references of `units` to `out`, written in place.
void AppendEncoded(QString& out, const QString& units) {
    const std::u16string_view view = platform::ToU16View(units);
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(conversion::EncodedLength(view)));
    conversion::EncodeReferencesTo(view, reinterpret_cast<char16_t*>(out.data() + at));
}

}  // namespace

platform::text::Edit LiveEncoder::Update(platform::text::Document& input,
                                         const platform::text::Change& change,
                                         const platform::text::Document& output) {
    input.SetUnitWeights(conversion::ReferenceLengthTable());

    // The input's units [from, to) replace the output's [edit.From, edit.To): all of both, unless the
    // output still holds the encoding of the input before this change.
    qsizetype from = 0;
    qsizetype to = input.TextLength();
    if (synced_ && output.Revision() == outputRevision_) {
        from = std::clamp<qsizetype>(change.Head, 0, to);
        to = std::max(from, to - change.Tail);
    }
    const std::int64_t weightFrom = input.WeightBefore(from);
    const std::int64_t weightTo = input.WeightBefore(to);
    platform::text::Edit edit;
    edit.From = static_cast<qsizetype>(weightFrom);
    edit.To = output.TextLength() - static_cast<qsizetype>(input.TotalWeight() - weightTo);
    edit.Length = static_cast<qsizetype>(weightTo - weightFrom);
    // References are "&#", digits and ";": never a line break.
    edit.NoBreaks = true;

    // Until the edit is made, the output is not the encoding of anything.
    synced_ = false;
    if (to - from <= kEncodeChunkUnits) {
        AppendEncoded(edit.Text, input.TextRange(from, to));
    } else {
        auto at = std::make_shared<qsizetype>(from);
        edit.Pieces = [&input, at, to](QString& piece) {
            if (*at >= to)
                return false;
            const qsizetype end = std::min(to, *at + kEncodeChunkUnits);
            AppendEncoded(piece, input.TextRange(*at, end));
            *at = end;
            return true;
        };
    }
    return edit;
}

void LiveEncoder::Applied(const platform::text::Document& output) {
    synced_ = true;
    outputRevision_ = output.Revision();
}
