#include "platform/ui/memo_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/memo.h"
#include "platform/ui/memory_guard.h"
#include "platform/ui/text/read_text.h"

namespace platform {

namespace {

using Span = std::pair<int, int>;

// Words, sentences and characters are found in the text around an offset, this far each way: a
// word longer than this is read in parts.
constexpr qsizetype kReach = 2 * text::Document::kPieceUnits;

bool IsTextEvent(QAccessible::Event type) {
    switch (type) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
        case QAccessible::TextCaretMoved:
        case QAccessible::TextSelectionChanged:
            return true;
        default:
            return false;
    }
}

QAccessible::UpdateHandler previousHandler = nullptr;
bool sendingOwnEvent = false;

void FilterEvent(QAccessibleEvent* event);

// An event of ours, or one of anything else, goes where it would have gone without the filter.
void Forward(QAccessibleEvent* event) {
    if (previousHandler != nullptr) {
        previousHandler(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&FilterEvent);
}

void FilterEvent(QAccessibleEvent* event) {
    // Qt's text control reports the box's changes in the positions of Qt's document.
    if (!sendingOwnEvent && IsTextEvent(event->type()) && dynamic_cast<TMemo*>(event->object()) != nullptr)
        return;
    Forward(event);
}

void Send(QAccessibleEvent& event) {
    sendingOwnEvent = true;
    QAccessible::updateAccessibility(&event);
    sendingOwnEvent = false;
}

bool Listened() {
    return QAccessible::isActive() || previousHandler != nullptr;
}

int ToInt(qsizetype n) {
    return static_cast<int>(n);
}

class MemoAccessible;
QHash<const TMemo*, MemoAccessible*>& Registry() {
    static QHash<const TMemo*, MemoAccessible*> registry;
    return registry;
}

class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
  public:
    explicit MemoAccessible(TMemo* memo)
        : QAccessibleWidget(memo, QAccessible::EditableText), memo_(memo), read_(memo->TextDocument()) {
        Registry().insert(memo, this);
        connections_.push_back(QObject::connect(memo, &QPlainTextEdit::cursorPositionChanged, memo,
                                                [this] { CaretMoved(false); }));
        connections_.push_back(
            QObject::connect(memo, &QPlainTextEdit::selectionChanged, memo, [this] { CaretMoved(true); }));
    }

    ~MemoAccessible() override {
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
        Registry().remove(memo_);
    }

    // Qt's cache removes the interface only once the widget is gone as a QObject; by then the box's
    // document is gone already.
    bool Alive() const { return dynamic_cast<TMemo*>(object()) != nullptr; }

    // QAccessibleInterface

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectableText = true;
        s.multiLine = true;
        if (memo_->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Read().Text(0, Read().Length());
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        Type(0, ToInt(Read().Length()), text);
    }

    // QAccessibleTextInterface

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = memo_->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = FromDocument(cursor.selectionStart());
        *endOffset = FromDocument(cursor.selectionEnd());
    }

    int selectionCount() const override { return memo_->textCursor().hasSelection() ? 1 : 0; }

    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = memo_->textCursor();
        cursor.clearSelection();
        memo_->setTextCursor(cursor);
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = memo_->textCursor();
        cursor.setPosition(ToDocument(startOffset));
        cursor.setPosition(ToDocument(endOffset), QTextCursor::KeepAnchor);
        memo_->setTextCursor(cursor);
    }

    int cursorPosition() const override { return FromDocument(memo_->textCursor().position()); }

    void setCursorPosition(int position) override {
        QTextCursor cursor = memo_->textCursor();
        cursor.setPosition(ToDocument(position));
        memo_->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override {
        return Read().Text(startOffset, endOffset);
    }

    // Before and after as Qt's plain box finds them: the span at the offset, then the one at the
    // unit before its start (where there is one) or at its end.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        Span span = SpanAt(offset, type);
        if (span.first - 1 >= 0)
            span = SpanAt(span.first - 1, type);
        return Answer(span, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        return Answer(SpanAt(SpanAt(offset, type).second, type), startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        return Answer(SpanAt(offset, type), startOffset, endOffset);
    }

    int characterCount() const override { return ToInt(Read().Length()); }

    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount())
            return {};
        QTextCursor cursor(memo_->document());
        cursor.setPosition(ToDocument(offset));
        QRect r = memo_->cursorRect(cursor);
        const QString unit = Read().Text(offset, offset + 1);
        r.setWidth(std::max(1, memo_->fontMetrics().horizontalAdvance(unit)));
        r.moveTopLeft(memo_->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }

    int offsetAtPoint(const QPoint& point) const override {
        const QPoint p = memo_->viewport()->mapFromGlobal(point);
        if (!memo_->viewport()->rect().contains(p))
            return -1;
        return FromDocument(memo_->cursorForPosition(p).position());
    }

    void scrollToSubstring(int startIndex, int /*endIndex*/) override {
        // The view goes to where the substring starts; the caret stays where it is.
        QTextCursor cursor(memo_->document());
        cursor.setPosition(ToDocument(startIndex));
        const QRect target = memo_->cursorRect(cursor);
        if (!memo_->viewport()->rect().contains(target)) {
            QScrollBar* bar = memo_->verticalScrollBar();
            bar->setValue(cursor.block().firstLineNumber());
        }
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // The box has one font and no formats: one run of no attributes.
        *startOffset = 0;
        *endOffset = characterCount();
        if (offset < 0 || offset > characterCount())
            *startOffset = *endOffset = -1;
        return {};
    }

    // QAccessibleEditableTextInterface: edits as the user's typing, one step of the history each.

    void deleteText(int startOffset, int endOffset) override { Type(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { Type(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Type(startOffset, endOffset, text);
    }

    // What the box reports

    void TextChanged(const text::Change& change) {
        if (read_.Current()) {
            // Made for the text as it is now (it was asked for while the edit was under way).
            SendPendingCaret();
            return;
        }
        const bool listened = Listened();
        const text::ReadText::Edit edit = read_.Update(change, listened);
        if (listened && (edit.removed > 0 || !edit.inserted.isEmpty())) {
            // The removed text is gone; as Qt's box does, its length is told in spaces.
            const QString removed(edit.removed, QLatin1Char(' '));
            if (edit.removed == 0) {
                QAccessibleTextInsertEvent event(memo_, ToInt(edit.position), edit.inserted);
                Send(event);
            } else if (edit.inserted.isEmpty()) {
                QAccessibleTextRemoveEvent event(memo_, ToInt(edit.position), removed);
                Send(event);
            } else {
                QAccessibleTextUpdateEvent event(memo_, ToInt(edit.position), removed, edit.inserted);
                Send(event);
            }
        }
        SendPendingCaret();
    }

  private:
    const text::ReadText& Read() const {
        if (!read_.Current())
            read_.Rebuild();
        return read_;
    }

    int FromDocument(int position) const {
        return ToInt(Read().ReadAt(memo_->TextDocument().LogicalAt(position)));
    }

    int ToDocument(int offset) const {
        return memo_->TextDocument().DocumentAt(Read().LogicalAt(offset), false);
    }

    QString Answer(Span span, int* startOffset, int* endOffset) const {
        *startOffset = span.first;
        *endOffset = span.second;
        return text(span.first, span.second);
    }

    // The span of the given kind around read offset `offset`, as Qt's plain box finds it in the
    // paragraph that holds the offset (a paragraph's "\n" belongs to it).
    Span SpanAt(int offset, QAccessible::TextBoundaryType type) const {
        const int length = characterCount();
        offset = std::clamp(offset, 0, length);
        if (type == QAccessible::NoBoundary)
            return {0, length};
        if (type == QAccessible::LineBoundary)
            return LineAt(offset);
        const int from = ToInt(std::max<qsizetype>(0, offset - kReach));
        const int to = ToInt(std::min<qsizetype>(length, offset + kReach));
        const QString around = Read().Text(from, to);
        const int at = offset - from;
        const auto lineFeed = QLatin1Char('\n');
        const int start = at == 0 ? 0 : ToInt(around.lastIndexOf(lineFeed, at - 1)) + 1;
        qsizetype end = around.indexOf(lineFeed, at);
        if (end < 0)
            end = around.size();
        if (type == QAccessible::CharBoundary && at < around.size() && around[at] == lineFeed)
            return {offset, offset + 1};
        // The paragraph alone in a document of its own, where Qt's rules find the span.
        QTextDocument paragraph;
        QTextCursor cursor(&paragraph);
        cursor.insertText(around.mid(start, end - start));
        cursor.setPosition(at - start);
        const QPair<int, int> span = QAccessible::qAccessibleTextBoundaryHelper(cursor, type);
        return {from + start + span.first, from + start + span.second};
    }

    // The line on the screen that holds `offset`, as Qt's plain box gives it: a line wrapped at a
    // space leaves the space out, and a line break is the end of its line, and a long line's
    // pieces end lines on the screen.
    Span LineAt(int offset) const {
        const int position = ToDocument(offset);
        QTextDocument* doc = memo_->document();
        const QTextBlock block = doc->findBlock(position);
        if (!block.isValid())
            return {offset, offset};
        const int inBlock = position - block.position();
        int start = 0;
        int end = block.length() - 1;
        QTextLayout* layout = block.layout();
        if (layout != nullptr && layout->lineCount() == 0)
            doc->documentLayout()->blockBoundingRect(block);  // Qt's box lays a paragraph out to answer
        if (layout != nullptr && layout->lineCount() > 0) {
            const QTextLine line = layout->lineForTextPosition(inBlock);
            if (line.isValid()) {
                int lineEnd = line.textStart() + line.textLength();
                if (line.lineNumber() < layout->lineCount() - 1 && lineEnd > line.textStart() &&
                    block.text().at(lineEnd - 1).isSpace())
                    --lineEnd;
                start = std::max(start, line.textStart());
                end = std::min(end, lineEnd);
            }
        }
        end = std::max(start, end);
        return {FromDocument(block.position() + start), FromDocument(block.position() + end)};
    }

    // An edit of read units [from, to) as the user's typing: a "\n" becomes CR LF.
    void Type(int from, int to, const QString& text) {
        if (memo_->isReadOnly())
            return;
        if (from > to)
            std::swap(from, to);
        Guarded([&] {
            QTextCursor cursor(memo_->document());
            cursor.setPosition(ToDocument(from));
            cursor.setPosition(memo_->TextDocument().DocumentAt(Read().LogicalAt(to), true),
                               QTextCursor::KeepAnchor);
            memo_->TextDocument().InsertTyped(cursor, text);
        });
    }

    void CaretMoved(bool selection) {
        if (!Alive())
            return;
        (selection ? selectionPending_ : caretPending_) = true;
        // While an edit is under way the caret is told after the change, in the text it made.
        if (read_.Current())
            SendPendingCaret();
    }

    void SendPendingCaret() {
        const bool caret = caretPending_;
        const bool selection = selectionPending_;
        caretPending_ = selectionPending_ = false;
        if (!Listened())
            return;
        const QTextCursor cursor = memo_->textCursor();
        if (caret) {
            QAccessibleTextCursorEvent event(memo_, FromDocument(cursor.position()));
            Send(event);
        }
        if (selection) {
            QAccessibleTextSelectionEvent event(memo_, FromDocument(cursor.anchor()),
                                                FromDocument(cursor.position()));
            Send(event);
        }
    }

    TMemo* memo_;
    mutable text::ReadText read_;
    std::vector<QMetaObject::Connection> connections_;
    bool caretPending_ = false;
    bool selectionPending_ = false;
};

QAccessibleInterface* MemoFactory(const QString& /*className*/, QObject* object) {
    if (auto* memo = dynamic_cast<TMemo*>(object))
        return new MemoAccessible(memo);
    return nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&MemoFactory);
    previousHandler = QAccessible::installUpdateHandler(&FilterEvent);
}

void MemoTextChanged(TMemo* memo, const text::Change& change) {
    if (MemoAccessible* accessible = Registry().value(memo))
        accessible->TextChanged(change);
}

}  // namespace platform
