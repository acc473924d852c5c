#include "platform/ui/text/read_text.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace platform::text {

namespace {

// Appends the pairs of the document's units [from, to) whose LF is before `to` too. Qt's document
// turns every CR and LF into a paragraph break, so they stand only in the units of the breaks: the
// paragraphs are walked without reading their text.
void FindPairsIn(const Document& document, qsizetype from, qsizetype to, std::vector<std::uint32_t>& pairs) {
    if (from >= to)
        return;
    const QTextDocument* doc = document.QtDocument();
    QTextBlock block = doc->findBlock(document.DocumentAt(from, false));
    qsizetype at = document.LogicalAt(block.position());
    qsizetype cr = -1;  // where the unit before `at` is a CR, that place
    while (block.isValid() && at < to) {
        const qsizetype text = block.length() - 1;
        if (text > 0)
            cr = -1;
        at += text;
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        for (const QChar u : BreakUnits(BreakBefore(next))) {
            if (at >= to)
                break;
            if (u == u'\n' && cr >= from && cr + 1 == at)
                pairs.push_back(static_cast<std::uint32_t>(cr));
            cr = u == u'\r' ? at : -1;
            ++at;
        }
        block = next;
    }
}

}  // namespace

ReadText::ReadText(const Document& document) : document_(document) {
    Rebuild();
}

void ReadText::Rebuild() {
    pairs_.clear();
    FindPairsIn(document_, 0, document_.TextLength(), pairs_);
    revision_ = document_.Revision();
}

std::size_t ReadText::PairsBefore(qsizetype logical) const {
    return static_cast<std::size_t>(
        std::lower_bound(pairs_.begin(), pairs_.end(), logical,
                         [](std::uint32_t pair, qsizetype at) { return static_cast<qsizetype>(pair) < at; }) -
        pairs_.begin());
}

ReadText::Edit ReadText::Update(const Change& change, bool withText) {
    const qsizetype length = document_.TextLength();
    qsizetype head = std::clamp<qsizetype>(change.Head, 0, std::min(length, change.OldLength));
    qsizetype tail = std::clamp<qsizetype>(change.Tail, 0, std::min(length, change.OldLength) - head);
    // A CR just before the change or an LF just after it may have lost or found its partner: both
    // are taken into the change, so that no pair straddles its ends.
    if (head > 0 && document_.TextRange(head - 1, head).front() == u'\r')
        --head;
    if (tail > 0 && document_.TextRange(length - tail, length - tail + 1).front() == u'\n')
        --tail;
    const qsizetype oldEnd = change.OldLength - tail;
    const qsizetype newEnd = length - tail;

    const auto first = pairs_.begin() + static_cast<std::ptrdiff_t>(PairsBefore(head));
    const auto last = std::lower_bound(first, pairs_.end(), oldEnd, [](std::uint32_t pair, qsizetype at) {
        return static_cast<qsizetype>(pair) < at;
    });
    const auto removedPairs = static_cast<qsizetype>(last - first);
    const qsizetype shift = newEnd - oldEnd;
    for (auto p = last; p != pairs_.end(); ++p)
        *p = static_cast<std::uint32_t>(static_cast<qsizetype>(*p) + shift);

    Edit edit;
    std::vector<std::uint32_t> found;
    FindPairsIn(document_, head, newEnd, found);
    const auto at = pairs_.erase(first, last);
    const std::ptrdiff_t index = at - pairs_.begin();
    pairs_.insert(at, found.begin(), found.end());

    edit.position = head - index;
    edit.removed = oldEnd - head - removedPairs;
    // The changed units are copied only for a listener that reads them.
    if (withText)
        edit.inserted = AsRead(document_.TextRange(head, newEnd));
    revision_ = document_.Revision();
    return edit;
}

qsizetype ReadText::ReadAt(qsizetype logical) const {
    logical = std::clamp<qsizetype>(logical, 0, document_.TextLength());
    return logical - static_cast<qsizetype>(PairsBefore(logical));
}

qsizetype ReadText::LogicalAt(qsizetype read) const {
    read = std::clamp<qsizetype>(read, 0, Length());
    // The "\n" of pair i is read at pairs_[i] - i, which grows with i: the pairs read before `read`
    // are found by halving.
    std::size_t low = 0;
    std::size_t high = pairs_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (static_cast<qsizetype>(pairs_[mid]) - static_cast<qsizetype>(mid) < read)
            low = mid + 1;
        else
            high = mid;
    }
    return read + static_cast<qsizetype>(low);
}

QString ReadText::Text(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, Length());
    to = std::clamp<qsizetype>(to, from, Length());
    return AsRead(document_.TextRange(LogicalAt(from), LogicalAt(to)));
}

QString ReadText::AsRead(QStringView units) {
    QString read;
    read.reserve(units.size());
    for (qsizetype i = 0; i < units.size();) {
        const qsizetype next = NextBreak(units, i);
        read.append(units.sliced(i, next - i));
        if (next == units.size())
            break;
        i = next + (units[next] == u'\r' && next + 1 < units.size() && units[next + 1] == u'\n' ? 2 : 1);
        read += QLatin1Char('\n');
    }
    return read;
}

}  // namespace platform::text
