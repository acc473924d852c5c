#include "unit1/LiveEncoder.h"

#include <QString>

#include <algorithm>
#include <array>
#include <string>

#include "conversion/references.h"
#include "platform/ui/qtstring.h"

namespace {

// Changes of at most this many units are encoded whole; longer ones go to the output in pieces of
// this size, so that a megabyte result never exists twice.
constexpr qsizetype kPieceUnits = 64 * 1024;

const std::uint8_t* ReferenceLengths() {
    static const std::array<std::uint8_t, 65536> lengths = [] {
        std::array<std::uint8_t, 65536> table{};
        for (std::size_t u = 0; u < table.size(); ++u)
            table[u] = static_cast<std::uint8_t>(conversion::ReferenceLength(static_cast<char16_t>(u)));
        return table;
    }();
    return lengths.data();
}

// Appends the references of `units` to `out`, written in place.
void AppendEncoded(QString& out, const QString& units) {
    const std::u16string_view view = platform::ToU16View(units);
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(conversion::EncodedLength(view)));
    conversion::EncodeReferencesTo(view, reinterpret_cast<char16_t*>(out.data() + at));
}

}  // namespace

void LiveEncoder::Update(platform::TMemo& input, platform::TMemo& output) {
    input.SetUnitWeights(ReferenceLengths());

    // The input's units [from, to) replace the output's [outFrom, outTo): all of both, unless the
    // output still holds the encoding of the input before this change.
    qsizetype from = 0;
    qsizetype to = input.TextLength();
    if (synced_ && output.Revision() == outputRevision_) {
        const platform::TMemo::TChange change = input.LastChange();
        from = std::clamp<qsizetype>(change.Head, 0, to);
        to = std::max(from, to - change.Tail);
    }
    const std::int64_t weightFrom = input.WeightBefore(from);
    const std::int64_t weightTo = input.WeightBefore(to);
    const auto outFrom = static_cast<qsizetype>(weightFrom);
    const qsizetype outTo = output.TextLength() - static_cast<qsizetype>(input.TotalWeight() - weightTo);
    const auto length = static_cast<qsizetype>(weightTo - weightFrom);

    // Until the output is whole again, it is not the encoding of anything.
    synced_ = false;
    if (to - from <= kPieceUnits) {
        QString references;
        AppendEncoded(references, input.TextRange(from, to));
        output.ReplaceText(outFrom, outTo, platform::ToU16View(references));
    } else {
        qsizetype at = from;
        output.ReplaceTextInPieces(outFrom, outTo, length, [&](QString& piece) {
            if (at >= to)
                return false;
            const qsizetype end = std::min(to, at + kPieceUnits);
            AppendEncoded(piece, input.TextRange(at, end));
            at = end;
            return true;
        });
    }
    synced_ = true;
    outputRevision_ = output.Revision();
}
