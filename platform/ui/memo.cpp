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
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/clipboard_text.h"
#include "platform/ui/memo_accessible.h"
#include "platform/ui/memory_guard.h"

namespace platform {

namespace {

using text::HasBreak;
using text::IsSoft;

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

// The line as it reads around `block`, all of its pieces, as document positions: where its first piece
// starts, and where the line after it starts (the end of the text after the last line), as a
// triple click selects a line with the break after it.
std::pair<int, int> WholeLine(const QTextBlock& block) {
    QTextBlock first = block;
    while (IsSoft(first))
        first = first.previous();
    QTextBlock last = block;
    while (IsSoft(last.next()))
        last = last.next();
    return {first.position(),
            last.next().isValid() ? last.next().position() : last.position() + last.length() - 1};
}

bool InPieces(const QTextBlock& block) {
    return IsSoft(block) || IsSoft(block.next());
}

}  // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent), document_(document()), MaxLength(document_.MaxLength) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Megabytes of text must show where the view is; wrapping leaves nothing to scroll sideways.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next box, as in any form; Ctrl+Tab types a tab character.
    setTabChangesFocus(true);
    document_.SetView(this);
    InstallMemoAccessibility();
    document_.Changed = [this](const text::Change& change) {
        MemoTextChanged(this, change);
        if (OnChange)
            Guarded([this] { OnChange(this); });
    };
}

TMemo::~TMemo() {
    document_.SetView(nullptr);
    document_.Changed = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The face the window uses

void TMemo::SetText(std::u16string_view text) {
    const std::size_t end = text.find(u'\0');
    const std::u16string_view shown = text.substr(0, end);
    document_.Replace(0, TextLength(), QStringView(shown.data(), static_cast<qsizetype>(shown.size())));
}

void TMemo::SetText(const QString& text) {
    const qsizetype end = text.indexOf(QChar(u'\0'));
    document_.Replace(0, TextLength(), QStringView(text).first(end < 0 ? text.size() : end));
}

void TMemo::Clear() {
    SetText(std::u16string_view());
}

void TMemo::ReplaceText(qsizetype from, qsizetype to, std::u16string_view text) {
    from = std::clamp<qsizetype>(from, 0, TextLength());
    to = std::clamp<qsizetype>(to, from, TextLength());
    document_.Replace(from, to, QStringView(text.data(), static_cast<qsizetype>(text.size())));
}

qsizetype TMemo::SelStart() const {
    return document_.LogicalAt(textCursor().selectionStart());
}

qsizetype TMemo::SelLength() const {
    const QTextCursor cursor = textCursor();
    return document_.LogicalAt(cursor.selectionEnd()) - document_.LogicalAt(cursor.selectionStart());
}

void TMemo::SetSel(qsizetype start, qsizetype length) {
    start = std::clamp<qsizetype>(start, 0, TextLength());
    length = std::clamp<qsizetype>(length, 0, TextLength() - start);
    // A selection that begins or ends inside a CR LF takes the whole break; a caret there goes before
    // it, for a selection of the break would be deleted by the next key.
    const int anchor = document_.DocumentAt(start, false);
    QTextCursor cursor = textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(length == 0 ? anchor : document_.DocumentAt(start + length, true),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// ---------------------------------------------------------------------------------------------------
// Edits of the user

void TMemo::InsertTyped(QString text) {
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    // The change is handled (and the other box converted) when the edit ends. By then the document
    // has its own copy, so a paste of megabytes is not held twice meanwhile.
    document_.InsertTyped(cursor, std::move(text));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::Paste(QString text) {
    if (isReadOnly())
        return;
    if (text.isEmpty()) {
        // Nothing goes in; the view goes to the caret, as after any paste of Qt's.
        ensureCursorVisible();
        return;
    }
    QTextCursor cursor = textCursor();
    if (document_.PastesAsFragment(cursor, text)) {
        // Qt's own paste, with Qt's own cursor, so that the caret and the view after it and after
        // its undo are those of Qt's box.
        QMimeData data;
        data.setText(std::exchange(text, QString()));
        QPlainTextEdit::insertFromMimeData(&data);
        return;
    }
    document_.InsertTyped(cursor, std::move(text));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::UndoOrRedo(bool undo) {
    document_.UndoOrRedo(undo, [this](bool back) { back ? QPlainTextEdit::undo() : QPlainTextEdit::redo(); });
    ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------------
// The clipboard and drag and drop

QString TMemo::SelectedText() const {
    // The selection as the units it holds, without the breaks between pieces.
    const QTextCursor cursor = textCursor();
    return TextRange(document_.LogicalAt(cursor.selectionStart()),
                     document_.LogicalAt(cursor.selectionEnd()));
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    // Qt asks for this when a drag starts and, under X11, whenever the selection changes. Nothing may
    // be thrown back into Qt: a selection too large for the memory left is reported, and what is
    // handed over is empty.
    auto data = std::make_unique<TextMimeData>();
    Guarded([&] { data->setText(SelectedText()); });
    return data.release();
}

void TMemo::CopySelection() {
    if (!textCursor().hasSelection())
        return;
    QGuiApplication::clipboard()->setMimeData(std::make_unique<TextMimeData>(SelectedText()).release());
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
    // Asked by the context menu before it shows, and by a drag as it enters: never a wait for
    // another program.
    return source != nullptr && MayOfferText(*source);
}

void TMemo::PasteClipboard() {
    // The keys and the context menu paste the same way: another program's text through the bounded
    // reader, the program's own as it is.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        insertFromMimeData(data);
}

void TMemo::SelectAll() {
    selectAll();
    // As Qt's own box does, the whole text becomes the primary selection too (which Qt's selectAll()
    // alone does not set): a middle click elsewhere pastes it exactly.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (textCursor().hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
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
    if (!tripleClickedLine_ || !event->buttons().testFlag(Qt::LeftButton))
        return;
    // A drag after a triple click selects whole lines, as Qt's does; Qt goes by paragraphs, which in
    // a long line are its pieces: where the drag begins or ends in one, the selection takes the line.
    const QTextBlock under = cursorForPosition(event->position().toPoint()).block();
    const QTextBlock clicked = document()->findBlock(tripleClickedLine_->first);
    if (!InPieces(under) && !InPieces(clicked))
        return;
    const auto [underStart, underEnd] = WholeLine(under);
    const auto [clickedStart, clickedEnd] = *tripleClickedLine_;
    QTextCursor cursor = textCursor();
    const int scrolled = verticalScrollBar()->value();
    if (underStart < clickedStart) {
        cursor.setPosition(clickedEnd);
        cursor.setPosition(underStart, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(clickedStart);
        cursor.setPosition(underEnd, QTextCursor::KeepAnchor);
    }
    if (cursor.anchor() != textCursor().anchor() || cursor.position() != textCursor().position())
        SelectKeepingView(cursor, scrolled);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        tripleClickedLine_.reset();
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
        QTextCursor cursor = textCursor();
        document_.CommitTyped(cursor, event->replacementStart(), event->replacementLength(),
                              event->commitString());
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
            return static_cast<qlonglong>(document_.LogicalAt(cursor.position()));
        case Qt::ImTextBeforeCursor:
            return line.text.left(line.Offset(cursor.position()));
        case Qt::ImTextAfterCursor:
            return line.text.mid(line.Offset(cursor.position()));
        case Qt::ImCurrentSelection:
            return TextRange(document_.LogicalAt(cursor.selectionStart()),
                             document_.LogicalAt(cursor.selectionEnd()));
        default:
            return QPlainTextEdit::inputMethodQuery(query);
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mouseDoubleClickEvent(event);
    sinceDoubleClick_.start();
    doubleClickAt_ = event->position();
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
    // A triple click is a press soon after a double click and near it, as Qt's own box counts one.
    const bool tripleClick =
        event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position() - doubleClickAt_).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance();
    sinceDoubleClick_.invalidate();
    tripleClickedLine_.reset();
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    if (!tripleClick)
        return;
    // A triple click selects the paragraph Qt knows, which in a long line is one piece: the line as
    // it reads is all of its pieces, with the line break after it as Qt selects one.
    const QTextBlock block = document()->findBlock(textCursor().selectionStart());
    tripleClickedLine_ = WholeLine(block);
    if (!InPieces(block))
        return;
    QTextCursor cursor = textCursor();
    cursor.setPosition(tripleClickedLine_->first);
    cursor.setPosition(tripleClickedLine_->second, QTextCursor::KeepAnchor);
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
                edit = [this] { PasteClipboard(); };
            } else if (name == QLatin1String("edit-delete")) {
                edit = [this] {
                    QTextCursor cursor = textCursor();
                    cursor.removeSelectedText();
                    setTextCursor(cursor);
                };
            } else if (name == QLatin1String("select-all")) {
                edit = [this] { SelectAll(); };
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
        PasteClipboard();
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
        Guarded([this] { SelectAll(); });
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
    // Qt's Backspace takes a surrogate pair whole only when its units were inserted together; the
    // second half of a pair that a conversion built in two edits would go alone.
    QTextCursor before = textCursor();
    if (writable && plain && event->key() == Qt::Key_Backspace && !before.hasSelection() &&
        before.positionInBlock() >= 2) {
        const QString line = before.block().text();
        const int at = before.positionInBlock();
        if (line[at - 1].isLowSurrogate() && line[at - 2].isHighSurrogate()) {
            Guarded([&] {
                before.setPosition(before.position() - 2, QTextCursor::KeepAnchor);
                before.removeSelectedText();
                setTextCursor(before);
                ensureCursorVisible();
            });
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace platform
