#include "platform/ui/memo.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <optional>

#include "platform/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_text.h"
#include "platform/ui/qtstring.h"

namespace platform {

namespace {

// Which units a paragraph break stands for, kept in the character format of the break. A break
// without the property is CR LF; a soft break stands for none; otherwise the value is the one unit.
constexpr int kBreakProperty = QTextFormat::UserProperty + 0x0F1A;
constexpr int kCrLf = 0;
constexpr int kSoftBreak = 1;

// Where no good place is found within this many units before the limit, a piece is cut at the limit.
constexpr qsizetype kCutSearch = 256;

// Replacements at least this long are checked for memory before the document is touched: what Qt
// keeps for each paragraph (its records in the document and in the layout, measured with some to
// spare), and what it needs to go on painting and editing (it paints with threads of its own, each
// with a stack, and waits for ever on one it could not start).
constexpr qsizetype kLargeUnits = qsizetype{1} << 20;
constexpr qsizetype kParagraphBytes = 200;
constexpr qsizetype kWorkingBytes = qsizetype{128} << 20;

// Whether `bytes` can be had now. The block is handed to a volatile pointer, for a compiler may
// otherwise leave out an allocation that is freed unused, and the check with it.
bool CanAllocate(std::size_t bytes) {
    static void* volatile probe = nullptr;
    probe = std::malloc(bytes);
    const bool allocated = probe != nullptr;
    std::free(probe);
    probe = nullptr;
    return allocated;
}

// What Qt's text cursor turns into a paragraph break when it inserts text: CR, LF, U+2029, U+FDD0 and
// U+FDD1. Written without branches, so that the loops below over a text become vector code.
bool IsBreak(char16_t u) {
    return (u == u'\r') | (u == u'\n') | (u == 0x2029) | ((u & 0xFFFE) == 0xFDD0);
}

qsizetype CountBreaks(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text)
        n += static_cast<qsizetype>(IsBreak(c.unicode()));
    return n;
}

// Where the next break stands in text from `from` on (text.size() if nowhere), looked for 16 units at
// a time.
qsizetype NextBreak(QStringView text, qsizetype from) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = from;
    for (; i + 16 <= n; i += 16) {
        unsigned found = 0;
        for (int k = 0; k < 16; ++k)
            found |= static_cast<unsigned>(IsBreak(units[i + k]));
        if (found != 0)
            break;
    }
    while (i < n && !IsBreak(units[i]))
        ++i;
    return i;
}

bool HasBreak(QStringView text) {
    return NextBreak(text, 0) < text.size();
}

// Key text that Qt's text box would drop as unprintable (a control character, a noncharacter, a lone
// surrogate), though a keyboard layout or an input method sent it as text to type. The keys that edit
// rather than type (Backspace, Delete, Escape, Tab) have such text too, and stay what they are.
bool RefusedByQt(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return false;
        default:
            break;
    }
    const QChar c = text[0];
    if (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return false;
    return !c.isPrint() && c.category() != QChar::Other_Format && c.category() != QChar::Other_PrivateUse;
}

// The break that ends the paragraph before `block`.
int BreakBefore(const QTextBlock& block) {
    return block.charFormat().intProperty(kBreakProperty);
}

bool IsSoft(const QTextBlock& block) {
    return block.isValid() && block.position() > 0 && BreakBefore(block) == kSoftBreak;
}

// A line held in pieces, as it reads: the text of the pieces around one of them (a few each way,
// enough for any word), and the way from positions in it to positions in the document and back,
// where each piece boundary is one position more.
struct PiecedLine {
    explicit PiecedLine(const QTextBlock& here) {
        constexpr int kReach = 3;
        first = here;
        for (int i = 0; i < kReach && IsSoft(first); ++i)
            first = first.previous();
        last = here;
        for (int i = 0; i < kReach && IsSoft(last.next()); ++i)
            last = last.next();
        for (QTextBlock b = first;; b = b.next()) {
            text += b.text();
            if (b == last)
                break;
        }
    }

    int Offset(int position) const {
        const QTextDocument* doc = first.document();
        return position - first.position() - (doc->findBlock(position).blockNumber() - first.blockNumber());
    }

    int Position(int offset) const {
        for (QTextBlock b = first;; b = b.next()) {
            const int length = b.length() - 1;
            if (offset < length || (offset == length && b == last))
                return b.position() + offset;
            offset -= length;
            if (b == last)
                return b.position() + length;
        }
    }

    QTextBlock first;
    QTextBlock last;
    QString text;
};

QStringView BreakUnits(int kind) {
    static const char16_t kUnits[] = {u'\r', u'\n', 0x2029, 0xFDD0, 0xFDD1};
    switch (kind) {
        case kCrLf:
            return u"\r\n";
        case kSoftBreak:
            return {};
        default:
            for (const char16_t& u : kUnits) {
                if (u == kind)
                    return QStringView(&u, 1);
            }
            return u"\r\n";
    }
}

QTextCharFormat BreakFormat(int kind) {
    QTextCharFormat format;
    if (kind != kCrLf)
        format.setProperty(kBreakProperty, kind);
    return format;
}

// The break that starts at text[i]; i is left on its last unit. Typed and pasted line breaks are CR LF
// in any spelling; set text keeps a lone CR or LF as it is.
int BreakAt(QStringView text, qsizetype& i, bool typed) {
    const char16_t u = text[i].unicode();
    if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        return kCrLf;
    }
    if (u == u'\r' || u == u'\n')
        return typed ? kCrLf : u;
    return u;
}

// The text without a copy; Qt's cursor copies it into the document.
QString Unowned(QStringView text) {
    return QString::fromRawData(text.data(), text.size());
}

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

// Runs what an event of the box does, reporting what it throws (Qt must never see an exception pass
// through it). Memory that runs out is reported as such, and whatever was being done stays undone.
void Guarded(const std::function<void()>& action) {
    Dispatch([&action] {
        try {
            action();
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    });
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Megabytes of text must show where the view is; wrapping leaves nothing to scroll sideways.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next box, as in any form; Ctrl+Tab types a tab character.
    setTabChangesFocus(true);
    RebuildIndex();
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { ContentsChanged(position, removed, added); });
    // A new edit ends every history after it, and the steps of putting text into pieces there.
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] {
        if (quiet_)
            return;
        const int step = document()->availableUndoSteps();
        std::erase_if(tidySteps_, [step](const TidyStep& t) { return t.end >= step; });
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (quiet_)
            return;
        if (OnChange)
            Guarded([this] { OnChange(this); });
        changePending_ = false;
    });
}

// ---------------------------------------------------------------------------------------------------
// The index: the units and the weight of every paragraph, so that positions in the text and in the
// document convert into each other without reading the text.

std::int32_t TMemo::BlockUnits(const QTextBlock& block) const {
    const QTextBlock next = block.next();
    const qsizetype breakUnits = next.isValid() ? BreakUnits(BreakBefore(next)).size() : 0;
    return static_cast<std::int32_t>(block.length() - 1 + breakUnits);
}

std::int64_t TMemo::BlockWeight(const QTextBlock& block) const {
    if (unitWeights_ == nullptr)
        return 0;
    std::int64_t sum = 0;
    const QString text = block.text();
    for (const QChar c : text)
        sum += unitWeights_[c.unicode()];
    const QTextBlock next = block.next();
    if (next.isValid()) {
        for (const QChar c : BreakUnits(BreakBefore(next)))
            sum += unitWeights_[c.unicode()];
    }
    return sum;
}

void TMemo::RebuildIndex() {
    const QTextDocument* doc = document();
    units_.clear();
    weights_.clear();
    units_.reserve(static_cast<std::size_t>(doc->blockCount()));
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        units_.push_back(BlockUnits(block));
        weights_.push_back(BlockWeight(block));
    }
    total_ = std::accumulate(units_.begin(), units_.end(), qsizetype{0});
    totalWeight_ = std::accumulate(weights_.begin(), weights_.end(), std::int64_t{0});
}

void TMemo::SetUnitWeights(const std::uint8_t* weights) {
    if (weights == unitWeights_)
        return;
    unitWeights_ = weights;
    RebuildIndex();
}

std::int64_t TMemo::WeightBefore(qsizetype position) const {
    if (unitWeights_ == nullptr)
        return 0;
    position = std::clamp<qsizetype>(position, 0, total_);
    qsizetype before = 0;
    std::int64_t weight = 0;
    std::size_t number = 0;
    while (number < units_.size() && position >= before + units_[number]) {
        before += units_[number];
        weight += weights_[number];
        ++number;
    }
    if (number == units_.size() || position == before)
        return weight;
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(number));
    const QString text = block.text();
    const qsizetype offset = position - before;
    for (qsizetype i = 0; i < std::min(offset, text.size()); ++i)
        weight += unitWeights_[text[i].unicode()];
    const QStringView units = BreakUnits(BreakBefore(block.next()));
    for (qsizetype i = 0; i < offset - text.size() && i < units.size(); ++i)
        weight += unitWeights_[units[i].unicode()];
    return weight;
}

qsizetype TMemo::UnitsBefore(int blockNumber) const {
    return std::accumulate(units_.begin(), units_.begin() + blockNumber, qsizetype{0});
}

qsizetype TMemo::LogicalAt(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return total_;
    return UnitsBefore(block.blockNumber()) + std::min(position - block.position(), block.length() - 1);
}

int TMemo::DocumentAt(qsizetype logical, bool after) const {
    const QTextDocument* doc = document();
    qsizetype before = 0;
    std::size_t number = 0;
    while (number < units_.size() && logical >= before + units_[number]) {
        before += units_[number];
        ++number;
    }
    if (number == units_.size())
        return doc->characterCount() - 1;
    const QTextBlock block = doc->findBlockByNumber(static_cast<int>(number));
    const qsizetype offset = logical - before;
    const int textLength = block.length() - 1;
    if (offset <= textLength)
        return block.position() + static_cast<int>(offset);
    // Between the CR and the LF of a break: before it or after it.
    return block.position() + textLength + (after ? 1 : 0);
}

void TMemo::ContentsChanged(int position, int /*removed*/, int added) {
    QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
    const int oldBlocks = static_cast<int>(units_.size());
    const int newBlocks = doc->blockCount();
    const qsizetype oldTotal = total_;
    const QTextBlock first = doc->findBlock(std::clamp(position, 0, last));
    const int b0 = first.blockNumber();
    const int b1 = doc->findBlock(std::clamp(position + added, 0, last)).blockNumber();
    const int b1Old = b1 - (newBlocks - oldBlocks);
    qsizetype head = 0;
    if (b0 < 0 || b1Old < b0 || b1Old >= oldBlocks) {
        RebuildIndex();
    } else {
        // Paragraphs before b0 are untouched; b0 to b1 are read again.
        head = UnitsBefore(b0) + (std::clamp(position, 0, last) - first.position());
        std::vector<std::int32_t> units;
        std::vector<std::int64_t> weights;
        QTextBlock block = first;
        for (int n = b0; n <= b1 && block.isValid(); ++n, block = block.next()) {
            units.push_back(BlockUnits(block));
            weights.push_back(BlockWeight(block));
        }
        for (int n = b0; n <= b1Old; ++n) {
            total_ -= units_[static_cast<std::size_t>(n)];
            totalWeight_ -= weights_[static_cast<std::size_t>(n)];
        }
        total_ += std::accumulate(units.begin(), units.end(), qsizetype{0});
        totalWeight_ += std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
        units_.erase(units_.begin() + b0, units_.begin() + b1Old + 1);
        units_.insert(units_.begin() + b0, units.begin(), units.end());
        weights_.erase(weights_.begin() + b0, weights_.begin() + b1Old + 1);
        weights_.insert(weights_.begin() + b0, weights.begin(), weights.end());
        if (static_cast<int>(units_.size()) != newBlocks)
            RebuildIndex();
    }
    if (quiet_)
        return;

    ++revision_;
    const qsizetype tail = total_ - LogicalAt(std::clamp(position + added, 0, last));
    head = std::min(head, total_ - tail);
    if (!changePending_) {
        change_ = TChange{head, tail, oldTotal};
        changePending_ = true;
    } else {
        change_.Head = std::min(change_.Head, head);
        change_.Tail = std::min(change_.Tail, tail);
    }
    if (replacing_ || undoing_)
        return;
    // Edits made elsewhere (typing, deleting, undo) are put back into pieces once they are done: the
    // document must not be changed from inside its own change signal.
    dirtyFrom_ = dirtyFrom_ < 0 ? position : std::min(dirtyFrom_, position);
    dirtyTo_ = std::max(dirtyTo_, position + added);
    if (!tidyQueued_) {
        tidyQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { TidyDirtyRange(); }, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------------------------
// Reading

void TMemo::AppendRange(QString& out, qsizetype from, qsizetype to) const {
    if (from >= to)
        return;
    const QTextDocument* doc = document();
    qsizetype before = 0;
    std::size_t number = 0;
    while (number < units_.size() && from >= before + units_[number]) {
        before += units_[number];
        ++number;
    }
    QTextBlock block = doc->findBlockByNumber(static_cast<int>(number));
    for (; block.isValid() && before < to; block = block.next()) {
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
        before += units_[static_cast<std::size_t>(block.blockNumber())];
    }
}

QString TMemo::TextRange(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, total_);
    to = std::clamp<qsizetype>(to, from, total_);
    QString out;
    out.reserve(to - from);
    AppendRange(out, from, to);
    return out;
}

QString TMemo::QText() const {
    return TextRange(0, total_);
}

std::u16string TMemo::Text() const {
    return ToU16String(QText());
}

qsizetype TMemo::CommonRun(qsizetype from, qsizetype to, QStringView text, bool atEnd) const {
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

qsizetype TMemo::SelStart() const {
    return LogicalAt(textCursor().selectionStart());
}

qsizetype TMemo::SelLength() const {
    const QTextCursor cursor = textCursor();
    return LogicalAt(cursor.selectionEnd()) - LogicalAt(cursor.selectionStart());
}

void TMemo::SetSel(qsizetype start, qsizetype length) {
    start = std::clamp<qsizetype>(start, 0, total_);
    length = std::clamp<qsizetype>(length, 0, total_ - start);
    // A selection that begins or ends inside a CR LF takes the whole break; a caret there goes before
    // it, for a selection of the break would be deleted by the next key.
    const int anchor = DocumentAt(start, false);
    QTextCursor cursor = textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(length == 0 ? anchor : DocumentAt(start + length, true), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// ---------------------------------------------------------------------------------------------------
// Writing

void TMemo::CheckRoom(qsizetype removed, QStringView added, qsizetype addedLength) const {
    const qsizetype length = total_ - removed + addedLength;
    if (length > MaxLength) {
        throw Exception(u"The text is too long for the box: " + ToU16String(QString::number(length)) +
                        u" code units, at most " + ToU16String(QString::number(MaxLength)));
    }
    if (addedLength < kLargeUnits)
        return;
    // Qt cannot recover from a failed allocation inside its document, nor from one while it paints
    // afterwards. The document may grow its store of text to twice what it holds, and keeps a record
    // of every paragraph; that much, and room to go on working, must be there before it is touched.
    const qsizetype breaks = CountBreaks(added);
    const qsizetype paragraphs = breaks + addedLength / kPieceUnits + 1;
    const auto bytes = static_cast<std::size_t>((total_ + addedLength) * qsizetype{2 * sizeof(char16_t)} +
                                                paragraphs * kParagraphBytes + kWorkingBytes);
    if (!CanAllocate(bytes))
        throw EOutOfMemory();
}

void TMemo::InsertPlain(QTextCursor& cursor, QStringView text, Breaks breaks) {
    const QTextCharFormat plain;
    const QTextBlockFormat block;
    qsizetype column = cursor.positionInBlock();
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = NextBreak(text, i);
        QStringView line = text.sliced(i, j - i);
        while (column + line.size() > kPieceUnits) {
            const qsizetype room = kPieceUnits - column;
            if (room > 0) {
                const qsizetype cut = CutPoint(line, room);
                cursor.insertText(Unowned(line.first(cut)), plain);
                line = line.sliced(cut);
            }
            cursor.insertBlock(block, BreakFormat(kSoftBreak));
            column = 0;
        }
        if (!line.isEmpty()) {
            cursor.insertText(Unowned(line), plain);
            column += line.size();
        }
        if (j < text.size()) {
            const int kind = BreakAt(text, j, breaks == Breaks::Typed);
            cursor.insertBlock(block, BreakFormat(kind));
            column = 0;
        }
        i = j + 1;
    }
}

void TMemo::SetText(std::u16string_view text) {
    const std::size_t end = text.find(u'\0');
    const std::u16string_view shown = text.substr(0, end);
    Replace(0, total_, QStringView(shown.data(), static_cast<qsizetype>(shown.size())));
}

void TMemo::SetText(const QString& text) {
    const qsizetype end = text.indexOf(QChar(u'\0'));
    Replace(0, total_, QStringView(text).first(end < 0 ? text.size() : end));
}

void TMemo::Clear() {
    SetText(std::u16string_view());
}

void TMemo::ReplaceText(qsizetype from, qsizetype to, std::u16string_view text) {
    from = std::clamp<qsizetype>(from, 0, total_);
    to = std::clamp<qsizetype>(to, from, total_);
    Replace(from, to, QStringView(text.data(), static_cast<qsizetype>(text.size())));
}

void TMemo::Replace(qsizetype from, qsizetype to, QStringView text) {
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
    const QChar after = b < total_ ? TextRange(b, b + 1).front() : QChar();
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

    QTextCursor caret = textCursor();
    const qsizetype caretAnchor = LogicalAt(caret.anchor());
    const qsizetype caretPosition = LogicalAt(caret.position());

    QTextCursor cursor(document());
    BeginSetting(cursor);
    cursor.setPosition(docStart);
    cursor.setPosition(docEnd, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    InsertPlain(cursor, insert, Breaks::Exact);
    EndSetting(cursor, docStart, cursor.position());

    // The caret stays with the text around it; inside the replaced part it goes to where that began.
    const qsizetype delta = middle.size() - (b - a);
    auto moved = [&](qsizetype p) { return DocumentAt(p <= a ? p : p >= b ? p + delta : a, false); };
    const int anchor = moved(caretAnchor);
    const int position = moved(caretPosition);
    caret = textCursor();
    if (caret.anchor() != anchor || caret.position() != position) {
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(caret);
    }
}

void TMemo::ReplaceTextInPieces(qsizetype from, qsizetype to, qsizetype length,
                                const std::function<bool(QString&)>& next) {
    from = std::clamp<qsizetype>(from, 0, total_);
    to = std::clamp<qsizetype>(to, from, total_);
    CheckRoom(to - from, {}, length);
    qsizetype wideFrom = from;
    qsizetype wideTo = to;
    const auto [docStart, docEnd] = DocumentSpan(wideFrom, wideTo);
    const QString before = TextRange(wideFrom, from);
    const QString after = TextRange(to, wideTo);

    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    BeginSetting(cursor);
    // The new text goes in after the old, which is removed only once all of it is there.
    cursor.setPosition(docEnd);
    try {
        InsertPlain(cursor, before, Breaks::Exact);
        QString piece;
        while (next(piece)) {
            InsertPlain(cursor, piece, Breaks::Exact);
            piece.clear();
        }
        InsertPlain(cursor, after, Breaks::Exact);
    } catch (...) {
        QTextCursor undo(doc);
        undo.setPosition(docEnd);
        undo.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        undo.removeSelectedText();
        EndSetting(cursor, docEnd, docEnd);
        throw;
    }
    QTextCursor old(doc);
    old.setPosition(docStart);
    old.setPosition(docEnd, QTextCursor::KeepAnchor);
    old.removeSelectedText();
    EndSetting(cursor, docStart, cursor.position());
}

std::pair<int, int> TMemo::DocumentSpan(qsizetype& from, qsizetype& to) const {
    const int start = DocumentAt(from, false);
    const int end = std::max(start, DocumentAt(to, true));
    from = LogicalAt(start);
    to = LogicalAt(end);
    return {start, end};
}

void TMemo::BeginSetting(QTextCursor& cursor) {
    // Text set from outside starts a fresh history, as a newly loaded text does; keeping the old text
    // for undo would also hold on to megabytes.
    document()->setUndoRedoEnabled(false);
    tidySteps_.clear();
    replacing_ = true;
    cursor.beginEditBlock();
}

void TMemo::EndSetting(QTextCursor& cursor, int from, int to) {
    cursor.endEditBlock();
    replacing_ = false;
    // Put into pieces at once, with no history either.
    Tidy(from, to);
    document()->setUndoRedoEnabled(true);
}

void TMemo::InsertTyped(QString text) {
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    CheckRoom(LogicalAt(cursor.selectionEnd()) - LogicalAt(cursor.selectionStart()), text, text.size());
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertPlain(cursor, text, Breaks::Typed);
    // The change is handled (and the other box converted) when the edit ends. By then the document
    // has its own copy, so a paste of megabytes is not held twice meanwhile.
    text = QString();
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::Paste(QString text) {
    if (text.isEmpty())
        return;
    InsertTyped(std::move(text));
}

void TMemo::UndoOrRedo(bool undo) {
    // Putting text into pieces is a step of its own in Qt's history. It is undone together with the
    // edit before it and redone with it, so that every undo and redo changes what the user sees; the
    // tidy-up never follows them, for what they give back was in pieces already.
    QTextDocument* doc = document();
    auto tidyEndingAt = [this](int step) {
        return std::any_of(tidySteps_.begin(), tidySteps_.end(),
                           [step](const TidyStep& t) { return t.end == step; });
    };
    auto tidyStartingAt = [this](int step) {
        return std::any_of(tidySteps_.begin(), tidySteps_.end(),
                           [step](const TidyStep& t) { return t.start == step; });
    };
    undoing_ = true;
    if (undo) {
        while (doc->isUndoAvailable()) {
            const bool tidy = tidyEndingAt(doc->availableUndoSteps());
            QPlainTextEdit::undo();
            if (!tidy)
                break;
        }
    } else {
        while (doc->isRedoAvailable()) {
            QPlainTextEdit::redo();
            if (!tidyStartingAt(doc->availableUndoSteps()))
                break;
        }
    }
    undoing_ = false;
    ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------------
// Pieces

void TMemo::SplitLongBlock(const QTextBlock& block) {
    const QString t = block.text();
    if (t.size() <= kPieceUnits)
        return;
    std::vector<qsizetype> cuts;
    for (qsizetype at = 0; t.size() - at > kPieceUnits;) {
        at += CutPoint(QStringView(t).sliced(at), kPieceUnits);
        cuts.push_back(at);
    }
    const int start = block.position();
    QTextCursor cursor(document());
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        cursor.setPosition(start + static_cast<int>(*it));
        cursor.insertBlock(QTextBlockFormat(), BreakFormat(kSoftBreak));
    }
}

void TMemo::TidyDirtyRange() {
    tidyQueued_ = false;
    if (dirtyFrom_ < 0)
        return;
    const int from = dirtyFrom_;
    const int to = dirtyTo_;
    dirtyFrom_ = dirtyTo_ = -1;
    Tidy(from, to);
}

void TMemo::Tidy(int from, int to) {
    QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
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
    QTextBlock first = doc->findBlock(from);
    if (first.previous().isValid())
        first = first.previous();
    const int firstNumber = first.blockNumber();
    int lastNumber = std::min(doc->blockCount() - 1, doc->findBlock(to).blockNumber() + 1);
    bool work = false;
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= lastNumber && !work; b = b.next())
        work = b.length() - 1 > kPieceUnits || joinable(b);
    if (!work)
        return;

    quiet_ = true;
    const int firstStep = doc->availableUndoSteps();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (QTextBlock b = doc->findBlockByNumber(firstNumber); b.isValid() && b.blockNumber() <= lastNumber;) {
        if (joinable(b)) {
            const QTextBlock previous = b.previous();
            QTextCursor(b).deletePreviousChar();
            --lastNumber;
            b = previous;
            continue;
        }
        if (b.length() - 1 > kPieceUnits) {
            const int number = b.blockNumber();
            const int before = doc->blockCount();
            SplitLongBlock(b);
            const int added = doc->blockCount() - before;
            lastNumber += added;
            b = doc->findBlockByNumber(number + added + 1);
            continue;
        }
        b = b.next();
    }
    edit.endEditBlock();
    quiet_ = false;
    if (doc->isUndoRedoEnabled() && doc->availableUndoSteps() > firstStep)
        tidySteps_.push_back({firstStep, doc->availableUndoSteps()});
}

// ---------------------------------------------------------------------------------------------------
// The clipboard and drag and drop

QString TMemo::SelectedText() const {
    // The selection as the units it holds, without the breaks between pieces.
    const QTextCursor cursor = textCursor();
    return TextRange(LogicalAt(cursor.selectionStart()), LogicalAt(cursor.selectionEnd()));
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    // Qt asks for this when a drag starts and, under X11, whenever the selection changes. Nothing may
    // be thrown back into Qt: a selection too large for the memory left is reported, and what is
    // handed over is empty.
    auto data = std::make_unique<QMimeData>();
    Guarded([&] { data->setText(SelectedText()); });
    return data.release();
}

void TMemo::CopySelection() {
    if (!textCursor().hasSelection())
        return;
    auto data = std::make_unique<QMimeData>();
    data->setText(SelectedText());
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void TMemo::CutSelection() {
    QTextCursor cursor = textCursor();
    if (isReadOnly() || !cursor.hasSelection())
        return;
    // Copied whole before anything is removed, so that a copy that fails leaves the text as it was.
    CopySelection();
    cursor.removeSelectedText();
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr &&
           (source->hasText() || source->hasFormat(QStringLiteral("text/plain;charset=utf-8")));
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped data is read once. The data of another program's clipboard arrives while
    // events are handled, and may change or go away meanwhile: nothing of it is touched after its
    // text has been taken.
    QPointer<const QMimeData> guard(source);
    if (guard.isNull())
        return;
    Guarded([&] { Paste(ExactText(*guard)); });
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts here.
    Guarded([&] { QPlainTextEdit::mouseMoveEvent(event); });
}

void TMemo::dragMoveEvent(QDragMoveEvent* event) {
    QPlainTextEdit::dragMoveEvent(event);
    // Text dragged in from elsewhere is copied: the output the user just got must not go away.
    if (event->isAccepted() && event->source() != this && event->possibleActions().testFlag(Qt::CopyAction))
        event->setDropAction(Qt::CopyAction);
}

void TMemo::dropEvent(QDropEvent* event) {
    Guarded([&] {
        if (event->source() == this || !event->possibleActions().testFlag(Qt::CopyAction)) {
            QPlainTextEdit::dropEvent(event);
            return;
        }
        QDropEvent copy(event->position(), Qt::CopyAction, event->mimeData(), event->buttons(),
                        event->modifiers());
        QPlainTextEdit::dropEvent(&copy);
        event->setDropAction(Qt::CopyAction);
        event->setAccepted(copy.isAccepted());
    });
}

// ---------------------------------------------------------------------------------------------------
// Keys

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    // A commit is inserted as typed text: a line break in it becomes CR LF, a unit Qt would make a
    // paragraph break stays what it is, and the range it replaces is counted in units of the text
    // (a soft break between pieces is none). What is still being composed is Qt's to show.
    const bool replaces = event->replacementStart() != 0 || event->replacementLength() != 0;
    if (isReadOnly() || !event->preeditString().isEmpty() ||
        (!replaces && !HasBreak(event->commitString()))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    Guarded([&] {
        // The replacement counts from the caret in the text without the selection, as in Qt's own box.
        // Both ranges are found in the document as it is now, while the index describes it, and the
        // later one is removed first so that the earlier one stays where it was found.
        QTextCursor cursor = textCursor();
        const QString commit = event->commitString();
        const qsizetype caret = LogicalAt(cursor.selectionStart());
        const qsizetype selected = LogicalAt(cursor.selectionEnd()) - caret;
        const qsizetype rest = total_ - selected;
        const qsizetype from = std::clamp<qsizetype>(caret + event->replacementStart(), 0, rest);
        const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, rest);
        CheckRoom(selected + to - from, commit, commit.size());
        auto now = [caret, selected](qsizetype p) { return p <= caret ? p : p + selected; };
        struct Span {
            qsizetype from, to;
        };
        std::vector<Span> removed;
        const Span replaced{now(from), now(to)};
        const Span selection{caret, caret + selected};
        if (replaced.from <= selection.to && replaced.to >= selection.from) {
            removed.push_back({std::min(replaced.from, selection.from), std::max(replaced.to, selection.to)});
        } else {
            removed.push_back(replaced.from < selection.from ? selection : replaced);
            removed.push_back(replaced.from < selection.from ? replaced : selection);
        }
        // Follows the removals, as every cursor on the document does.
        QTextCursor insertAt(document());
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
        InsertPlain(cursor, commit, Breaks::Typed);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    });
    event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // An input method reads the line around the caret as it reads, not the piece it is in, and
    // positions in units of the text.
    const QTextCursor cursor = textCursor();
    const QTextBlock here = cursor.block();
    if (!IsSoft(here) && !IsSoft(here.next()))
        return QPlainTextEdit::inputMethodQuery(query);
    const PiecedLine line(here);
    switch (query) {
        case Qt::ImSurroundingText:
            return line.text;
        case Qt::ImCursorPosition:
            return line.Offset(cursor.position());
        case Qt::ImAnchorPosition:
            return std::clamp(line.Offset(cursor.anchor()), 0, static_cast<int>(line.text.size()));
        case Qt::ImAbsolutePosition:
            return static_cast<qlonglong>(LogicalAt(cursor.position()));
        case Qt::ImTextBeforeCursor:
            return line.text.left(line.Offset(cursor.position()));
        case Qt::ImTextAfterCursor:
            return line.text.mid(line.Offset(cursor.position()));
        case Qt::ImCurrentSelection:
            return TextRange(LogicalAt(cursor.selectionStart()), LogicalAt(cursor.selectionEnd()));
        default:
            return QPlainTextEdit::inputMethodQuery(query);
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mouseDoubleClickEvent(event);
    sinceDoubleClick_.start();
    // Qt selects the word within one piece; near a piece boundary it is found in the line as it reads.
    QTextCursor cursor = textCursor();
    const QTextBlock here = cursor.block();
    if (event->button() != Qt::LeftButton || !cursor.hasSelection() ||
        (!IsSoft(here) && !IsSoft(here.next())))
        return;
    const PiecedLine line(here);
    QTextDocument scratch;
    QTextCursor word(&scratch);
    word.insertText(line.text);
    word.setPosition(line.Offset(cursorForPosition(event->position().toPoint()).position()));
    word.select(QTextCursor::WordUnderCursor);
    if (!word.hasSelection())
        return;
    const int start = line.Position(word.selectionStart());
    const int end = line.Position(word.selectionEnd());
    if (start == cursor.selectionStart() && end == cursor.selectionEnd())
        return;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    SelectKeepingView(cursor, scrolled);
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    const bool tripleClick =
        event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    sinceDoubleClick_.invalidate();
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    if (!tripleClick)
        return;
    // A triple click selects the paragraph Qt knows, which in a long line is one piece: the line as
    // it reads is all of its pieces, with the line break after it as Qt selects one.
    verticalScrollBar()->setValue(scrolled);
    const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
    QTextBlock first = block;
    while (IsSoft(first))
        first = first.previous();
    QTextBlock last = block;
    while (IsSoft(last.next()))
        last = last.next();
    if (first == last)
        return;
    QTextCursor cursor = textCursor();
    cursor.setPosition(first.position());
    cursor.setPosition(last.next().isValid() ? last.next().position() : last.position() + last.length() - 1,
                       QTextCursor::KeepAnchor);
    SelectKeepingView(cursor, scrolled);
}

void TMemo::SelectKeepingView(const QTextCursor& cursor, int scrolled) {
    // What the mouse selects stays under the mouse: the view does not jump to the selection's end.
    setTextCursor(cursor);
    verticalScrollBar()->setValue(scrolled);
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    // The menu's edits go the same way as the keys' do, under the same guard.
    Guarded([&] {
        std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
        for (QAction* action : menu->actions()) {
            const QString name = action->objectName();
            std::function<void()> edit;
            if (name == QLatin1String("edit-undo")) {
                edit = [this] { UndoOrRedo(true); };
            } else if (name == QLatin1String("edit-redo")) {
                edit = [this] { UndoOrRedo(false); };
            } else if (name == QLatin1String("edit-cut")) {
                edit = [this] { CutSelection(); };
            } else if (name == QLatin1String("edit-copy")) {
                edit = [this] { CopySelection(); };
            } else if (name == QLatin1String("edit-paste")) {
                edit = [this] {
                    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
                        insertFromMimeData(data);
                };
            } else if (name == QLatin1String("edit-delete")) {
                edit = [this] {
                    QTextCursor cursor = textCursor();
                    cursor.removeSelectedText();
                    setTextCursor(cursor);
                };
            } else if (name == QLatin1String("select-all")) {
                edit = [this] { selectAll(); };
            } else {
                continue;
            }
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [edit = std::move(edit)] { Guarded(edit); });
        }
        menu->exec(event->globalPos());
    });
}

bool TMemo::WordKey(QKeyEvent* event) {
    // Qt finds words within a paragraph, so its word keys stop where one piece of a long line ends.
    // Near such an end the word is found in the whole line as it reads (up to a few pieces each way),
    // with Qt's own rules, and the caret moved or the text deleted there.
    enum class Mode { Move, Select, Delete };
    Mode mode = Mode::Move;
    bool forward = false;
    if (event->matches(QKeySequence::MoveToPreviousWord)) {
        mode = Mode::Move;
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        mode = Mode::Move;
        forward = true;
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        mode = Mode::Select;
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        mode = Mode::Select;
        forward = true;
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        mode = Mode::Delete;
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        mode = Mode::Delete;
        forward = true;
    } else {
        return false;
    }
    QTextCursor cursor = textCursor();
    if (mode == Mode::Delete && (isReadOnly() || cursor.hasSelection()))
        return false;
    const QTextBlock here = cursor.block();
    if (!IsSoft(here) && !IsSoft(here.next()))
        return false;

    const PiecedLine line(here);
    const int offset = line.Offset(cursor.position());
    QTextDocument scratch;
    QTextCursor word(&scratch);
    word.insertText(line.text);
    word.setPosition(offset);
    word.movePosition(forward ? QTextCursor::NextWord : QTextCursor::PreviousWord);
    if (word.position() == offset)
        return false;  // at the end of the line: Qt goes on to the next one
    const int position = line.Position(word.position());
    if (mode == Mode::Move) {
        cursor.setPosition(position);
    } else {
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    }
    if (mode == Mode::Delete) {
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    const bool writable = !isReadOnly();
    if (writable && event->matches(QKeySequence::Paste)) {
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
            insertFromMimeData(data);
        event->accept();
        return;
    }
    if (writable && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        Guarded([&] { UndoOrRedo(event->matches(QKeySequence::Undo)); });
        event->accept();
        return;
    }
    // Copying, cutting and selecting all build the selection's text, which may be megabytes.
    if (event->matches(QKeySequence::Copy)) {
        Guarded([this] { CopySelection(); });
        event->accept();
        return;
    }
    if (writable && event->matches(QKeySequence::Cut)) {
        Guarded([this] { CutSelection(); });
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        Guarded([this] { selectAll(); });
        event->accept();
        return;
    }
    // Tab moves on to the next box; Ctrl+Tab types a tab character.
    if (writable && event->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        Guarded([this] { InsertTyped(QStringLiteral("\t")); });
        event->accept();
        return;
    }
    if (WordKey(event)) {
        event->accept();
        return;
    }
    // Return and Shift+Return: always an ordinary line break (never U+2028), and never a soft one.
    if (writable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        Guarded([this] { InsertTyped(QStringLiteral("\r\n")); });
        event->accept();
        return;
    }
    // Typed text that Qt would turn into a paragraph break keeps its units (U+2029 stays U+2029).
    const bool plainText = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (writable && plainText && (HasBreak(event->text()) || RefusedByQt(*event))) {
        Guarded([&] { InsertTyped(event->text()); });
        event->accept();
        return;
    }
    // A break between pieces is no character: deleting or stepping over one goes one unit further.
    const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool extend = modifiers.testFlag(Qt::ShiftModifier);
    if (plain && !cursor.hasSelection() && cursor.atBlockStart() && IsSoft(cursor.block()) &&
        (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Left)) {
        cursor.setPosition(cursor.position() - 1, QTextCursor::MoveAnchor);
        setTextCursor(cursor);
    } else if (plain && (!cursor.hasSelection() || extend) && cursor.atBlockEnd() &&
               IsSoft(cursor.block().next()) &&
               (event->key() == Qt::Key_Right || (event->key() == Qt::Key_Delete && !extend))) {
        cursor.setPosition(cursor.position() + 1, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
    } else if (plain && extend && cursor.hasSelection() && cursor.atBlockStart() && IsSoft(cursor.block()) &&
               event->key() == Qt::Key_Left) {
        cursor.setPosition(cursor.position() - 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace platform
