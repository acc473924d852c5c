// The multi-line text box the window's input and output are shown in.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/control.h"
#include "platform/ui/text/document.h"

class QMimeData;

namespace platform {

// A multi-line text box whose text is exact: it shows a text::Document, which keeps every UTF-16
// code unit it was given, and takes the user's input to it. A line break the user types or pastes,
// in any spelling, becomes CR LF; nothing else is ever rewritten. A line longer than kPieceUnits shows
// as lines that end a little early, placed after a ";" or a space where there is one; typing and
// deleting step over the soft breaks between its pieces, and the word keys, double and triple clicks
// and input methods see the line as it reads.
class TMemo : public QPlainTextEdit, public TControl, private text::CaretView {
    // First, for MaxLength refers to it.
    text::Document document_;

  public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;
    QWidget* Widget() override { return this; }

    text::Document& TextDocument() noexcept { return document_; }
    const text::Document& TextDocument() const noexcept { return document_; }

    std::u16string Text() const { return document_.Text(); }
    QString QText() const { return document_.QText(); }
    // The number of code units Text() would give, without building it.
    qsizetype TextLength() const noexcept { return document_.TextLength(); }
    // Units [from, to) of Text().
    QString TextRange(qsizetype from, qsizetype to) const { return document_.TextRange(from, to); }

    // The text shown ends before the first U+0000, as the box has always taken zero-terminated text.
    // Setting what the box already holds does nothing: no change event, no new layout, the caret and
    // the view stay where they are. Otherwise only what differs is replaced, the change event runs
    // once, and the undo history starts afresh.
    void SetText(std::u16string_view text);
    void SetText(const QString& text);
    void Clear();

    // Replaces units [from, to) of Text() by `text`, exactly (U+0000 included), with the rules of
    // SetText: nothing happens if they are the same, else only what differs changes.
    void ReplaceText(qsizetype from, qsizetype to, std::u16string_view text);

    // The selection in code units of Text(): where it starts (the caret when nothing is selected) and
    // how many units it covers. SetSel selects `length` units from `start`, the caret at their end.
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void SetSel(qsizetype start, qsizetype length);

    using TChange = text::Change;
    TChange LastChange() const noexcept { return document_.LastChange(); }
    std::uint64_t Revision() const noexcept { return document_.Revision(); }

    // Runs after every change of the text, whoever made it.
    TNotifyEvent OnChange;

    static constexpr int kPieceUnits = text::Document::kPieceUnits;
    static constexpr qsizetype kMaxUnits = text::Document::kMaxUnits;
    // The most units the box takes (the document's limit).
    qsizetype& MaxLength;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QTextCursor Caret() const override { return textCursor(); }
    void SetCaret(const QTextCursor& caret) override { setTextCursor(caret); }

    void InsertTyped(QString text);
    void Paste(QString text);
    void PasteClipboard();
    void SelectAll();
    void UndoOrRedo(bool undo);
    QString SelectedText() const;
    void CopySelection();
    void CutSelection();
    bool WordKey(QKeyEvent* event);
    void SelectKeepingView(const QTextCursor& cursor, int scrolled);

    QElapsedTimer sinceDoubleClick_;  // a press soon after a double click, and near it, is a triple click
    QPointF doubleClickAt_;
    // The line a triple click selected, as document positions [start, end), while its drag lasts.
    std::optional<std::pair<int, int>> tripleClickedLine_;
};

}  // namespace platform
