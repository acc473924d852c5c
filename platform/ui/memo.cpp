// TMemo: the multi-line text box (declared in controls.h).
//
// How its pieces work. A paragraph of the document is a piece; a piece whose block format carries
// kSoftBreak follows the one before it with no line break in the text. Qt keeps a block's format when
// another block is joined to it and restores formats on undo, so the mark travels with the text; only
// a new paragraph would copy it from the one it is split from, so every paragraph this box inserts
// gets its format here, and Return is handled here too.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/memo.h"
#include "platform/ui/qtstring.h"

namespace platform {

namespace {

constexpr int kSoftBreak = QTextFormat::UserProperty + 0x0F1A;

// Where no good place is found within this many units before the limit, a piece is cut at the limit.
constexpr qsizetype kCutSearch = 256;

bool IsSoft(const QTextBlock& block) {
    return block.isValid() && block.previous().isValid() && block.blockFormat().boolProperty(kSoftBreak);
}

// What Qt's text cursor turns into a paragraph break when it inserts text.
bool IsBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\r' || u == u'\n' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// The text as the box gives it back: every line break is CR LF.
bool IsNormal(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsBreak(text[i]))
            continue;
        if (text[i] != u'\r' || i + 1 == text.size() || text[i + 1] != u'\n')
            return false;
        ++i;
    }
    return true;
}

QString Normalized(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsBreak(text[i])) {
            out.append(text[i]);
            continue;
        }
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out.append(u"\r\n");
    }
    return out;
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

QTextBlockFormat Marked(QTextBlockFormat format, bool soft) {
    if (soft) {
        format.setProperty(kSoftBreak, true);
    } else {
        format.clearProperty(kSoftBreak);
    }
    return format;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Megabytes of text must show where the view is; wrapping leaves nothing to scroll sideways.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next box, as in any form; a tab character can still be pasted.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!quiet_ && OnChange)
            Dispatch([this] { OnChange(this); });
    });
    // Edits made elsewhere (typing, deleting, undo) are put back into pieces once they are done: the
    // document must not be changed from inside its own change signal.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (quiet_)
            return;
        dirtyFrom_ = dirtyFrom_ < 0 ? position : std::min(dirtyFrom_, position);
        dirtyTo_ = std::max(dirtyTo_, position + added);
        if (!tidyQueued_) {
            tidyQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { TidyDirtyRange(); }, Qt::QueuedConnection);
        }
    });
}

QString TMemo::LogicalText(int from, int to, QStringView lineBreak) const {
    const QTextDocument* doc = document();
    QString out;
    out.reserve(to - from + doc->blockCount() * lineBreak.size());
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;) {
        const int start = std::max(from, block.position());
        const int textEnd = block.position() + block.length() - 1;  // the paragraph separator
        const int end = std::min(to, textEnd);
        if (end > start)
            out += QStringView(block.text()).sliced(start - block.position(), end - start);
        const QTextBlock next = block.next();
        if (textEnd >= to || !next.isValid())
            break;
        if (!IsSoft(next))
            out += lineBreak;
        block = next;
    }
    return out;
}

QString TMemo::QText() const {
    // Raw units, because the plain-text view turns no-break spaces into spaces: the box must give back
    // exactly the units it holds.
    return LogicalText(0, document()->characterCount() - 1, u"\r\n");
}

std::u16string TMemo::Text() const {
    return ToU16String(QText());
}

void TMemo::SetText(std::u16string_view text) {
    const std::size_t end = text.find(u'\0');
    Replace(QStringView(text.data(),
                        static_cast<qsizetype>(end == std::u16string_view::npos ? text.size() : end)));
}

void TMemo::SetText(const QString& text) {
    const qsizetype end = text.indexOf(QChar(u'\0'));
    Replace(QStringView(text).first(end < 0 ? text.size() : end));
}

void TMemo::Clear() {
    clear();
}

void TMemo::Replace(QStringView shown) {
    QString normalized;
    QStringView text = shown;
    if (!IsNormal(shown)) {
        normalized = Normalized(shown);
        text = normalized;
    }
    QTextDocument* doc = document();
    const qsizetype n = text.size();

    // The part both texts begin with, and where it ends in the document.
    qsizetype head = 0;
    int docStart = 0;
    bool allMatched = false;
    for (QTextBlock block = doc->begin(); block.isValid();) {
        const QString t = block.text();
        const QStringView rest = text.sliced(head);
        const qsizetype limit = std::min(t.size(), rest.size());
        qsizetype m = std::mismatch(t.begin(), t.begin() + limit, rest.begin()).first - t.begin();
        if (m < t.size()) {
            if (m > 0 && t[m - 1].isHighSurrogate())
                --m;
            head += m;
            docStart = block.position() + static_cast<int>(m);
            break;
        }
        head += m;
        docStart = block.position() + static_cast<int>(m);
        const QTextBlock next = block.next();
        if (!next.isValid()) {
            allMatched = true;
            break;
        }
        if (!IsSoft(next)) {
            if (n - head < 2 || text[head] != u'\r' || text[head + 1] != u'\n')
                break;
            head += 2;
            docStart = next.position();
        }
        block = next;
    }
    if (allMatched && head == n)
        return;

    // The part both end with, reaching back over neither the common beginning nor the document's.
    qsizetype tail = n;
    int docEnd = doc->characterCount() - 1;
    for (QTextBlock block = doc->lastBlock(); block.isValid();) {
        const QString t = block.text();
        const qsizetype available = t.size() - std::max(0, docStart - block.position());
        const qsizetype limit = std::min(available, tail - head);
        qsizetype k = 0;
        while (k < limit && t[t.size() - 1 - k] == text[tail - 1 - k])
            ++k;
        if (k > 0 && k < t.size() && t[t.size() - k].isLowSurrogate())
            --k;
        tail -= k;
        docEnd = block.position() + static_cast<int>(t.size() - k);
        const QTextBlock previous = block.previous();
        if (k < t.size() || !previous.isValid() || block.position() <= docStart)
            break;
        if (!IsSoft(block)) {
            if (tail - head < 2 || text[tail - 1] != u'\n' || text[tail - 2] != u'\r')
                break;
            tail -= 2;
            docEnd = block.position() - 1;
        }
        block = previous;
    }

    QTextCursor caret = textCursor();
    const int caretAnchor = caret.anchor();
    const int caretPosition = caret.position();
    const int oldCount = doc->characterCount();

    // Text set from outside starts a fresh history, as a newly loaded text does; keeping the old text
    // for undo would also hold on to megabytes.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(docStart);
    cursor.setPosition(docEnd, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    InsertPlain(cursor, text.sliced(head, tail - head));
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);

    // The caret stays with the text around it; inside the replaced part it goes to where that began.
    const int delta = doc->characterCount() - oldCount;
    auto moved = [&](int p) { return p <= docStart ? p : p >= docEnd ? p + delta : docStart; };
    caret = textCursor();
    if (caret.anchor() != moved(caretAnchor) || caret.position() != moved(caretPosition)) {
        caret.setPosition(moved(caretAnchor));
        caret.setPosition(moved(caretPosition), QTextCursor::KeepAnchor);
        setTextCursor(caret);
    }
}

void TMemo::InsertPlain(QTextCursor& cursor, QStringView text) {
    const QTextBlockFormat hard = Marked(cursor.blockFormat(), false);
    const QTextBlockFormat soft = Marked(hard, true);
    qsizetype column = cursor.positionInBlock();
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i;
        while (j < text.size() && !IsBreak(text[j]))
            ++j;
        QStringView line = text.sliced(i, j - i);
        while (column + line.size() > kPieceUnits) {
            const qsizetype room = kPieceUnits - column;
            if (room > 0) {
                const qsizetype cut = CutPoint(line, room);
                cursor.insertText(Unowned(line.first(cut)));
                line = line.sliced(cut);
            }
            cursor.insertBlock(soft);
            column = 0;
        }
        if (!line.isEmpty()) {
            cursor.insertText(Unowned(line));
            column += line.size();
        }
        if (j < text.size()) {
            if (text[j] == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n')
                ++j;
            cursor.insertBlock(hard);
            column = 0;
        }
        i = j + 1;
    }
}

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
    const QTextBlockFormat soft = Marked(block.blockFormat(), true);
    QTextCursor cursor(document());
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        cursor.setPosition(start + static_cast<int>(*it));
        cursor.insertBlock(soft);
    }
}

void TMemo::TidyDirtyRange() {
    tidyQueued_ = false;
    QTextDocument* doc = document();
    if (dirtyFrom_ < 0)
        return;
    const int last = doc->characterCount() - 1;
    const int from = std::clamp(dirtyFrom_, 0, last);
    const int to = std::clamp(dirtyTo_, from, last);
    dirtyFrom_ = dirtyTo_ = -1;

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
    int firstNumber = first.blockNumber();
    int lastNumber = std::min(doc->blockCount() - 1, doc->findBlock(to).blockNumber() + 1);
    bool work = false;
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= lastNumber && !work; b = b.next())
        work = b.length() - 1 > kPieceUnits || joinable(b);
    // After an undo the text is as it was before, already in pieces; an edit now would end the redo.
    if (!work || doc->availableRedoSteps() > 0)
        return;

    quiet_ = true;
    QTextCursor edit(doc);
    edit.joinPreviousEditBlock();  // undone together with the edit that made it necessary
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
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    // The selection as it reads, without the breaks between pieces, and with the units it holds.
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(LogicalText(cursor.selectionStart(), cursor.selectionEnd(), u"\n"));
    return data;
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped data is read once, as plain text. The data of another program's clipboard
    // arrives while events are handled, and may change or go away meanwhile: nothing of it is touched
    // after its text has been taken.
    QPointer<const QMimeData> guard(source);
    if (guard.isNull())
        return;
    const QString text = guard->text();
    Paste(text);
}

void TMemo::Paste(const QString& text) {
    if (text.isEmpty() || isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertPlain(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    const bool writable = !isReadOnly();
    if (writable && event->matches(QKeySequence::Paste)) {
        Paste(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    // Return and Shift+Return: always an ordinary line break (never U+2028), and never a soft one.
    if (writable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        cursor.insertBlock(Marked(cursor.blockFormat(), false));
        setTextCursor(cursor);
        ensureCursorVisible();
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

qsizetype TMemo::TextLength() const {
    return QText().size();
}

QString TMemo::TextRange(qsizetype from, qsizetype to) const {
    return QText().mid(from, to - from);
}

qsizetype TMemo::SelStart() const {
    return textCursor().selectionStart();
}

qsizetype TMemo::SelLength() const {
    return textCursor().selectionEnd() - textCursor().selectionStart();
}

void TMemo::SetSel(qsizetype start, qsizetype length) {
    QTextCursor c = textCursor();
    c.setPosition(static_cast<int>(start));
    c.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TMemo::ReplaceText(qsizetype from, qsizetype to, std::u16string_view text) {
    QString t = QText();
    t.replace(from, to - from, ToQString(text));
    SetText(t);
}

}  // namespace platform
