#include "platform/ui/text/document.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocumentFragment>

#include <algorithm>
#include <optional>

#include "platform/exceptions.h"
#include "platform/ui/memory_guard.h"
#include "platform/ui/qtstring.h"

namespace platform::text {

namespace {

// Where no good place is found within this many units before the limit, a piece is cut at the limit.
constexpr qsizetype kCutSearch = 256;

// Where to end a piece of `line` that may be at most `room` units long (room < line.size()): after a
// ";" or a space near the limit, so that the early line end falls where a line could end anyway, and
// never inside a surrogate pair or before a combining mark.
qsizetype CutPoint(QStringView line, qsizetype room) {
    for (qsizetype i = room; i > std::max<qsizetype>(0, room - kCutSearch); --i) {
        const QChar c = line[i - 1];
        if (c == u';' || c.isSpace())
            return i;
    }
    qsizetype cut = room;
    for (qsizetype back = 0; cut > 1 && back < 8; ++back) {
        if (line[cut - 1].isHighSurrogate() || line[cut].isMark() || line[cut].isLowSurrogate()) {
            --cut;
        } else {
            break;
        }
    }
    return std::max<qsizetype>(cut, 1);
}

// Sets who is editing for as long as it lives.
class OriginScope {
  public:
    OriginScope(EditOrigin& origin, EditOrigin now) : origin_(origin), before_(std::exchange(origin, now)) {}
    ~OriginScope() { origin_ = before_; }
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

  private:
    EditOrigin& origin_;
    EditOrigin before_;
};

}  // namespace

Document::Document() : owned_(std::make_unique<QTextDocument>()), doc_(owned_.get()) {
    doc_->setDocumentLayout(new QPlainTextDocumentLayout(doc_));
    Connect();
}

Document::Document(QTextDocument* shown) : doc_(shown) {
    Connect();
}

Document::~Document() {
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
}

void Document::Connect() {
    RebuildIndex();
    connections_.push_back(QObject::connect(
        doc_, &QTextDocument::contentsChange, doc_,
        [this](int position, int /*removed*/, int added) { ContentsChange(position, added); }));
    connections_.push_back(
        QObject::connect(doc_, &QTextDocument::contentsChanged, doc_, [this] { ContentsChanged(); }));
    // A new edit ends every history after it, and the steps of putting text into pieces there.
    connections_.push_back(QObject::connect(doc_, &QTextDocument::undoCommandAdded, doc_, [this] {
        if (origin_ == EditOrigin::Layout)
            return;
        const int step = doc_->availableUndoSteps();
        std::erase_if(tidySteps_, [step](const TidyStep& t) { return t.end >= step; });
    }));
}

// ---------------------------------------------------------------------------------------------------
// The index

std::pair<std::int32_t, std::int64_t> Document::ReadBlock(const QTextBlock& block) const {
    const QTextBlock next = block.next();
    const QStringView breakUnits = next.isValid() ? BreakUnits(BreakBefore(next)) : QStringView();
    const auto units = static_cast<std::int32_t>(block.length() - 1 + breakUnits.size());
    if (unitWeights_ == nullptr)
        return {units, 0};
    std::int64_t sum = 0;
    for (const QChar c : block.text())
        sum += unitWeights_[c.unicode()];
    for (const QChar c : breakUnits)
        sum += unitWeights_[c.unicode()];
    return {units, sum};
}

void Document::RebuildIndex() {
    std::vector<std::int32_t> units;
    std::vector<std::int64_t> weights;
    units.reserve(static_cast<std::size_t>(doc_->blockCount()));
    weights.reserve(static_cast<std::size_t>(doc_->blockCount()));
    for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
        const auto [u, w] = ReadBlock(block);
        units.push_back(u);
        weights.push_back(w);
    }
    index_.Assign(std::move(units), std::move(weights));
}

void Document::SetUnitWeights(const std::uint8_t* weights) {
    if (weights == unitWeights_)
        return;
    unitWeights_ = weights;
    RebuildIndex();
}

std::int64_t Document::WeightBefore(qsizetype position) const {
    if (unitWeights_ == nullptr)
        return 0;
    position = std::clamp<qsizetype>(position, 0, TextLength());
    qsizetype before = 0;
    const int number = index_.Find(position, before);
    const std::int64_t weight = index_.WeightBefore(number);
    if (number == index_.Count() || position == before)
        return weight;
    const QTextBlock block = doc_->findBlockByNumber(number);
    const QString text = block.text();
    const qsizetype offset = position - before;
    std::int64_t sum = weight;
    for (qsizetype i = 0; i < std::min(offset, text.size()); ++i)
        sum += unitWeights_[text[i].unicode()];
    const QStringView units = BreakUnits(BreakBefore(block.next()));
    for (qsizetype i = 0; i < offset - text.size() && i < units.size(); ++i)
        sum += unitWeights_[units[i].unicode()];
    return sum;
}

qsizetype Document::LogicalAt(int position) const {
    const QTextBlock block = doc_->findBlock(position);
    if (!block.isValid())
        return TextLength();
    return index_.UnitsBefore(block.blockNumber()) +
           std::min(position - block.position(), block.length() - 1);
}

int Document::DocumentAt(qsizetype logical, bool after) const {
    qsizetype before = 0;
    const int number = index_.Find(logical, before);
    if (number == index_.Count())
        return doc_->characterCount() - 1;
    const QTextBlock block = doc_->findBlockByNumber(number);
    const qsizetype offset = logical - before;
    if (offset <= block.length() - 1)
        return block.position() + static_cast<int>(offset);
    // Between the CR and the LF of a break: before it or after it.
    return block.position() + block.length() - 1 + (after ? 1 : 0);
}

void Document::ContentsChange(int position, int added) {
    const int last = doc_->characterCount() - 1;
    const int oldBlocks = index_.Count();
    const int newBlocks = doc_->blockCount();
    const qsizetype oldTotal = TextLength();
    const QTextBlock first = doc_->findBlock(std::clamp(position, 0, last));
    const int b0 = first.blockNumber();
    const int b1 = doc_->findBlock(std::clamp(position + added, 0, last)).blockNumber();
    const int b1Old = b1 - (newBlocks - oldBlocks);
    qsizetype head = 0;
    if (b0 < 0 || b1Old < b0 || b1Old >= oldBlocks) {
        RebuildIndex();
    } else {
        // Paragraphs before b0 are untouched; b0 to b1 are read again.
        std::vector<std::int32_t> units;
        std::vector<std::int64_t> weights;
        QTextBlock block = first;
        for (int n = b0; n <= b1 && block.isValid(); ++n, block = block.next()) {
            const auto [u, w] = ReadBlock(block);
            units.push_back(u);
            weights.push_back(w);
        }
        index_.Replace(b0, b1Old - b0 + 1, units, weights);
        if (index_.Count() != newBlocks)
            RebuildIndex();
        // The text before the change is as it was, so its units are counted in the index as it is now.
        head = LogicalAt(std::clamp(position, 0, last));
    }
    if (origin_ == EditOrigin::Layout)
        return;

    ++revision_;
    const qsizetype total = TextLength();
    const qsizetype tail = total - LogicalAt(std::clamp(position + added, 0, last));
    head = std::min(head, total - tail);
    if (!changePending_) {
        change_ = Change{head, tail, oldTotal};
        changePending_ = true;
    } else {
        change_.Head = std::min(change_.Head, head);
        change_.Tail = std::min(change_.Tail, tail);
    }
    if (origin_ != EditOrigin::User)
        return;
    // Edits made elsewhere (typing, deleting, undo) are put back into pieces once they are done: the
    // document must not be changed from inside its own change signal.
    dirtyFrom_ = dirtyFrom_ < 0 ? position : std::min(dirtyFrom_, position);
    dirtyTo_ = std::max(dirtyTo_, position + added);
    if (!tidyQueued_) {
        tidyQueued_ = true;
        QMetaObject::invokeMethod(
            doc_, [this] { TidyDirtyRange(); }, Qt::QueuedConnection);
    }
}

void Document::ContentsChanged() {
    // Qt also says its contents changed at the end of an edit that changed nothing (an empty
    // insertion): that is no change to report.
    if (origin_ == EditOrigin::Layout || !changePending_)
        return;
    if (Changed)
        Changed(change_);
    changePending_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Reading

void Document::AppendRange(QString& out, qsizetype from, qsizetype to) const {
    if (from >= to)
        return;
    qsizetype before = 0;
    const int number = index_.Find(from, before);
    for (QTextBlock block = doc_->findBlockByNumber(number); block.isValid() && before < to;
         block = block.next()) {
        const QString text = block.text();
        const qsizetype start = std::max<qsizetype>(0, from - before);
        const qsizetype end = std::min<qsizetype>(text.size(), to - before);
        if (end > start)
            out += QStringView(text).sliced(start, end - start);
        const QTextBlock next = block.next();
        if (next.isValid()) {
            const QStringView units = BreakUnits(BreakBefore(next));
            const qsizetype bStart = std::max<qsizetype>(0, from - before - text.size());
            const qsizetype bEnd = std::min<qsizetype>(units.size(), to - before - text.size());
            if (bEnd > bStart)
                out += units.sliced(bStart, bEnd - bStart);
        }
        before += index_.Units(block.blockNumber());
    }
}

QString Document::TextRange(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, TextLength());
    to = std::clamp<qsizetype>(to, from, TextLength());
    QString out;
    out.reserve(to - from);
    AppendRange(out, from, to);
    return out;
}

std::u16string Document::Text() const {
    return ToU16String(QText());
}

qsizetype Document::CommonRun(qsizetype from, qsizetype to, QStringView text, bool atEnd) const {
    // Compared a piece's length at a time, so that a long text is never copied whole.
    const qsizetype limit = std::min(to - from, text.size());
    qsizetype matched = 0;
    QString chunk;
    while (matched < limit) {
        const qsizetype step = std::min<qsizetype>(limit - matched, kPieceUnits);
        const qsizetype at = atEnd ? to - matched - step : from + matched;
        chunk.clear();
        AppendRange(chunk, at, at + step);
        const QStringView want = text.sliced(atEnd ? text.size() - matched - step : matched, step);
        qsizetype m = 0;
        while (m < step && chunk[atEnd ? step - 1 - m : m] == want[atEnd ? step - 1 - m : m])
            ++m;
        matched += m;
        if (m < step)
            break;
    }
    return matched;
}

// ---------------------------------------------------------------------------------------------------
// Writing

void Document::CheckRoom(qsizetype removed, QStringView added, qsizetype addedLength) const {
    const qsizetype length = TextLength() - removed + addedLength;
    if (length > MaxLength) {
        throw Exception(u"The text is too long for the box: " + ToU16String(QString::number(length)) +
                        u" code units, at most " + ToU16String(QString::number(MaxLength)));
    }
    if (addedLength < kLargeUnits)
        return;
    const qsizetype paragraphs = CountBreaks(added) + addedLength / kPieceUnits + 1;
    RequireRoomForText(TextLength() + addedLength, addedLength, paragraphs);
}

void Document::InsertPlain(QTextCursor& cursor, QStringView text, BreakSpelling spelling, bool noBreaks) {
    static const QTextCharFormat plain;
    const QTextBlockFormat block;
    // Each line goes in as it was given, without a copy; one longer than a piece is cut into pieces.
    auto run = [&](QStringView units) {
        if (!units.isEmpty())
            cursor.insertText(QString::fromRawData(units.data(), units.size()), plain);
    };
    qsizetype column = cursor.positionInBlock();
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype j = noBreaks ? text.size() : NextBreak(text, i);
        QStringView line = text.sliced(i, j - i);
        while (column + line.size() > kPieceUnits) {
            const qsizetype room = kPieceUnits - column;
            if (room > 0) {
                const qsizetype cut = CutPoint(line, room);
                run(line.first(cut));
                line = line.sliced(cut);
            }
            cursor.insertBlock(block, BreakFormat(Break::Soft));
            column = 0;
        }
        run(line);
        column += line.size();
        if (j == text.size())
            break;
        qsizetype end = j;
        const Break kind = BreakAt(text, end, spelling);
        cursor.insertBlock(block, BreakFormat(kind));
        column = 0;
        i = end + 1;
    }
}

void Document::Apply(const Edit& edit) {
    const qsizetype from = std::clamp<qsizetype>(edit.From, 0, TextLength());
    const qsizetype to = std::clamp<qsizetype>(edit.To, from, TextLength());
    if (edit.Pieces) {
        ReplaceInPieces(from, to, edit.Length, edit.Pieces, edit.NoBreaks);
    } else {
        Replace(from, to, edit.Text);
    }
}

void Document::Replace(qsizetype from, qsizetype to, QStringView text) {
    from = std::clamp<qsizetype>(from, 0, TextLength());
    to = std::clamp<qsizetype>(to, from, TextLength());
    const qsizetype head = CommonRun(from, to, text, false);
    if (head == to - from && head == text.size())
        return;
    const qsizetype tail = CommonRun(from + head, to, text.sliced(head), true);
    const qsizetype a = from + head;
    const qsizetype b = to - tail;
    const QStringView middle = text.sliced(head, text.size() - head - tail);
    CheckRoom(b - a, middle, middle.size());

    // A CR LF is one paragraph break: a change inside it replaces the whole break, and a CR and an LF
    // that the change brings together become one, as the same text set at once would be.
    qsizetype wideA = a;
    qsizetype wideB = b;
    const QChar before = a > 0 ? TextRange(a - 1, a).front() : QChar();
    const QChar after = b < TextLength() ? TextRange(b, b + 1).front() : QChar();
    if (before == u'\r' && (middle.isEmpty() ? after : middle.front()) == u'\n')
        --wideA;
    if ((middle.isEmpty() ? before : middle.back()) == u'\r' && after == u'\n')
        ++wideB;
    qsizetype a2 = wideA;
    qsizetype b2 = wideB;
    const auto [docStart, docEnd] = DocumentSpan(a2, b2);
    QString widened;
    QStringView insert = middle;
    if (a2 != a || b2 != b) {
        widened = TextRange(a2, a);
        widened += middle;
        widened += TextRange(b, b2);
        insert = widened;
    }

    qsizetype caretAnchor = 0;
    qsizetype caretPosition = 0;
    if (view_ != nullptr) {
        const QTextCursor caret = view_->Caret();
        caretAnchor = LogicalAt(caret.anchor());
        caretPosition = LogicalAt(caret.position());
    }

    QTextCursor cursor(doc_);
    BeginSetting(cursor);
    cursor.setPosition(docStart);
    cursor.setPosition(docEnd, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    InsertPlain(cursor, insert, BreakSpelling::Exact);
    EndSetting(cursor, docStart, cursor.position());

    // The caret stays with the text around it; inside the replaced part it goes to where that began.
    if (view_ == nullptr)
        return;
    const qsizetype delta = middle.size() - (b - a);
    auto moved = [&](qsizetype p) { return DocumentAt(p <= a ? p : p >= b ? p + delta : a, false); };
    const int anchor = moved(caretAnchor);
    const int position = moved(caretPosition);
    QTextCursor caret = view_->Caret();
    if (caret.anchor() != anchor || caret.position() != position) {
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        view_->SetCaret(caret);
    }
}

void Document::ReplaceInPieces(qsizetype from, qsizetype to, qsizetype length,
                               const std::function<bool(QString&)>& next, bool noBreaks) {
    from = std::clamp<qsizetype>(from, 0, TextLength());
    to = std::clamp<qsizetype>(to, from, TextLength());
    CheckRoom(to - from, {}, length);
    qsizetype wideFrom = from;
    qsizetype wideTo = to;
    const auto [docStart, docEnd] = DocumentSpan(wideFrom, wideTo);
    const QString before = TextRange(wideFrom, from);
    const QString after = TextRange(to, wideTo);

    QTextCursor cursor(doc_);
    BeginSetting(cursor);
    // The new text goes in after the old, which is removed only once all of it is there.
    cursor.setPosition(docEnd);
    try {
        InsertPlain(cursor, before, BreakSpelling::Exact);
        QString piece;
        while (next(piece)) {
            InsertPlain(cursor, piece, BreakSpelling::Exact, noBreaks);
            piece.clear();
        }
        InsertPlain(cursor, after, BreakSpelling::Exact);
    } catch (...) {
        QTextCursor undo(doc_);
        undo.setPosition(docEnd);
        undo.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        undo.removeSelectedText();
        EndSetting(cursor, docEnd, docEnd);
        throw;
    }
    QTextCursor old(doc_);
    old.setPosition(docStart);
    old.setPosition(docEnd, QTextCursor::KeepAnchor);
    old.removeSelectedText();
    EndSetting(cursor, docStart, cursor.position());
}

std::pair<int, int> Document::DocumentSpan(qsizetype& from, qsizetype& to) const {
    const int start = DocumentAt(from, false);
    const int end = std::max(start, DocumentAt(to, true));
    from = LogicalAt(start);
    to = LogicalAt(end);
    return {start, end};
}

void Document::BeginSetting(QTextCursor& cursor) {
    // Text set from outside starts a fresh history, as a newly loaded text does; keeping the old text
    // for undo would also hold on to megabytes.
    doc_->setUndoRedoEnabled(false);
    tidySteps_.clear();
    origin_ = EditOrigin::Setting;
    cursor.beginEditBlock();
}

void Document::EndSetting(QTextCursor& cursor, int from, int to) {
    cursor.endEditBlock();
    origin_ = EditOrigin::User;
    // Put into pieces at once, with no history either.
    Tidy(from, to);
    doc_->setUndoRedoEnabled(true);
}

void Document::InsertTyped(QTextCursor& cursor, QString text) {
    CheckRoom(LogicalAt(cursor.selectionEnd()) - LogicalAt(cursor.selectionStart()), text, text.size());
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertPlain(cursor, text, BreakSpelling::Typed);
    text = QString();
    cursor.endEditBlock();
}

bool Document::PastesAsFragment(const QTextCursor& cursor, QString& text) const {
    // Within these bounds no paragraph laid out at once grows past twice a piece before the tidy-up
    // puts it into pieces.
    constexpr qsizetype kFragmentUnits = qsizetype{1} << 16;
    // The breaks of a fragment take the format the caret would type with, which must say CR LF.
    QTextCursor at(doc_);
    at.setPosition(cursor.selectionStart());
    if (text.size() > kFragmentUnits || at.charFormat().hasProperty(kBreakProperty))
        return false;
    qsizetype line = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n') {
            line = 0;
        } else if (IsBreakUnit(u) || ++line > kPieceUnits) {
            return false;
        }
    }
    CheckRoom(LogicalAt(cursor.selectionEnd()) - LogicalAt(cursor.selectionStart()), text, text.size());
    // Every break typed, in any spelling, is one paragraph break of CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return true;
}

void Document::InsertPasted(QTextCursor& cursor, QString text) {
    if (!PastesAsFragment(cursor, text)) {
        InsertTyped(cursor, std::move(text));
        return;
    }
    const QTextDocumentFragment fragment = QTextDocumentFragment::fromPlainText(text);
    text = QString();
    cursor.insertFragment(fragment);
}

void Document::CommitTyped(QTextCursor& cursor, qsizetype start, qsizetype length, QStringView commit) {
    // Both ranges are found in the document as it is now, while the index describes it, and the later
    // one is removed first so that the earlier one stays where it was found.
    const qsizetype caret = LogicalAt(cursor.selectionStart());
    const qsizetype selected = LogicalAt(cursor.selectionEnd()) - caret;
    const qsizetype rest = TextLength() - selected;
    const qsizetype from = std::clamp<qsizetype>(caret + start, 0, rest);
    const qsizetype to = std::clamp<qsizetype>(from + length, from, rest);
    CheckRoom(selected + to - from, commit, commit.size());
    auto now = [caret, selected](qsizetype p) { return p <= caret ? p : p + selected; };
    struct Span {
        qsizetype from, to;
    };
    const Span replaced{now(from), now(to)};
    const Span selection{caret, caret + selected};
    Span removed[2] = {replaced, {0, 0}};
    if (replaced.from <= selection.to && replaced.to >= selection.from) {
        removed[0] = {std::min(replaced.from, selection.from), std::max(replaced.to, selection.to)};
    } else {
        removed[0] = replaced.from < selection.from ? selection : replaced;
        removed[1] = replaced.from < selection.from ? replaced : selection;
    }
    // Follows the removals, as every cursor on the document does.
    QTextCursor insertAt(doc_);
    insertAt.setPosition(DocumentAt(now(from), false));
    cursor.beginEditBlock();
    for (const Span& span : removed) {
        if (span.to <= span.from)
            continue;
        cursor.setPosition(DocumentAt(span.from, false));
        cursor.setPosition(DocumentAt(span.to, true), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(insertAt.position());
    InsertPlain(cursor, commit, BreakSpelling::Typed);
    cursor.endEditBlock();
}

void Document::UndoOrRedo(bool undo, const std::function<void(bool)>& step) {
    // The tidy-up never follows them, for what they give back was in pieces already.
    auto tidyEndingAt = [this](int at) {
        return std::any_of(tidySteps_.begin(), tidySteps_.end(),
                           [at](const TidyStep& t) { return t.end == at; });
    };
    auto tidyStartingAt = [this](int at) {
        return std::any_of(tidySteps_.begin(), tidySteps_.end(),
                           [at](const TidyStep& t) { return t.start == at; });
    };
    const OriginScope scope(origin_, EditOrigin::History);
    if (undo) {
        while (doc_->isUndoAvailable()) {
            const bool tidy = tidyEndingAt(doc_->availableUndoSteps());
            step(true);
            if (!tidy)
                break;
        }
    } else {
        // The caret goes where the edit's own redo puts it, as in Qt's box, not where the pieces after
        // it were cut; kept in units of the text, which putting into pieces does not change.
        std::optional<std::pair<qsizetype, qsizetype>> caret;
        while (doc_->isRedoAvailable()) {
            step(false);
            if (!tidyStartingAt(doc_->availableUndoSteps()))
                break;
            if (view_ != nullptr && !caret) {
                const QTextCursor c = view_->Caret();
                caret = {LogicalAt(c.anchor()), LogicalAt(c.position())};
            }
        }
        if (caret) {
            QTextCursor c = view_->Caret();
            c.setPosition(DocumentAt(caret->first, false));
            c.setPosition(DocumentAt(caret->second, false), QTextCursor::KeepAnchor);
            view_->SetCaret(c);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Pieces

void Document::SplitLongBlock(const QTextBlock& block) {
    const QString t = block.text();
    if (t.size() <= kPieceUnits)
        return;
    std::vector<qsizetype> cuts;
    for (qsizetype at = 0; t.size() - at > kPieceUnits;) {
        at += CutPoint(QStringView(t).sliced(at), kPieceUnits);
        cuts.push_back(at);
    }
    const int start = block.position();
    QTextCursor cursor(doc_);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        cursor.setPosition(start + static_cast<int>(*it));
        cursor.insertBlock(QTextBlockFormat(), BreakFormat(Break::Soft));
    }
}

void Document::TidyDirtyRange() {
    tidyQueued_ = false;
    if (dirtyFrom_ < 0)
        return;
    const int from = dirtyFrom_;
    const int to = dirtyTo_;
    dirtyFrom_ = dirtyTo_ = -1;
    Tidy(from, to);
}

void Document::Tidy(int from, int to) {
    const int last = doc_->characterCount() - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);

    // A piece that has grown too long is split; one left empty or short is joined to the one before.
    auto joinable = [](const QTextBlock& b) {
        if (!IsSoft(b))
            return false;
        const QTextBlock previous = b.previous();
        return b.length() == 1 || previous.length() == 1 ||
               previous.length() + b.length() - 2 <= kPieceUnits / 2;
    };
    QTextBlock first = doc_->findBlock(from);
    if (first.previous().isValid())
        first = first.previous();
    const int firstNumber = first.blockNumber();
    int lastNumber = std::min(doc_->blockCount() - 1, doc_->findBlock(to).blockNumber() + 1);
    bool work = false;
    for (QTextBlock b = first; !work && b.isValid() && b.blockNumber() <= lastNumber; b = b.next())
        work = b.length() - 1 > kPieceUnits + kPieceSlack || joinable(b);
    if (!work)
        return;

    const OriginScope scope(origin_, EditOrigin::Layout);
    const int firstStep = doc_->availableUndoSteps();
    QTextCursor edit(doc_);
    edit.beginEditBlock();
    for (QTextBlock b = doc_->findBlockByNumber(firstNumber); b.isValid() && b.blockNumber() <= lastNumber;) {
        if (joinable(b)) {
            const QTextBlock previous = b.previous();
            QTextCursor(b).deletePreviousChar();
            --lastNumber;
            b = previous;
            continue;
        }
        if (b.length() - 1 > kPieceUnits + kPieceSlack) {
            const int number = b.blockNumber();
            const int before = doc_->blockCount();
            SplitLongBlock(b);
            const int added = doc_->blockCount() - before;
            lastNumber += added;
            b = doc_->findBlockByNumber(number + added + 1);
            continue;
        }
        b = b.next();
    }
    edit.endEditBlock();
    if (doc_->isUndoRedoEnabled() && doc_->availableUndoSteps() > firstStep)
        tidySteps_.push_back({firstStep, doc_->availableUndoSteps()});
}

}  // namespace platform::text
