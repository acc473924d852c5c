// The multi-line text box the window's input and output are shown in.
#pragma once

#include <QPlainTextEdit>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>

#include <string>
#include <string_view>

#include "platform/ui/controls.h"

class QMimeData;

namespace platform {

// A multi-line text box. Its text is read and written whole, with lines joined by CR LF.
//
// It stays fast with megabytes on one line. Qt lays a paragraph out whole and, under its usual wrap
// mode, in time that grows with the square of a run without spaces, so every edit of one huge line
// costs seconds. The box therefore keeps its text in paragraphs of at most kPieceUnits code units:
// a longer line is held as several pieces joined by soft breaks, which only the layout sees. Text(),
// copying and dragging leave them out, typing and deleting step over them, and an edit lays out again
// only the piece it touched. A soft break shows as a line that ends a little early, placed after a
// ";" or a space where there is one.
class TMemo : public QPlainTextEdit, public TControl {
  public:
    explicit TMemo(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    std::u16string Text() const;
    QString QText() const;

    // The number of code units Text() would give, without building it.
    qsizetype TextLength() const;

    // Units [from, to) of Text().
    QString TextRange(qsizetype from, qsizetype to) const;

    // The selection in code units of Text(): where it starts (the caret when nothing is selected) and
    // how many units it covers. SetSel selects `length` units from `start`, the caret at their end.
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void SetSel(qsizetype start, qsizetype length);

    // Replaces units [from, to) of Text() by `text`, exactly, as SetText does for the whole text (the
    // change event runs once, the undo history starts afresh). For a result that changes in one place.
    void ReplaceText(qsizetype from, qsizetype to, std::u16string_view text);

    // What changed since the change event last ran: the first Head units and the last Tail units of
    // the text are as they were, and the text was OldLength units long before.
    struct TChange {
        qsizetype Head = 0;
        qsizetype Tail = 0;
        qsizetype OldLength = 0;
    };
    TChange LastChange() const noexcept { return change_; }

    // The text shown ends before the first U+0000, as the box has always taken zero-terminated text.
    // Setting what the box already holds does nothing: no change event, no new layout, the caret and
    // the view stay where they are. Otherwise only what differs is replaced, the change event runs
    // once, and the undo history starts afresh.
    void SetText(std::u16string_view text);
    void SetText(const QString& text);
    void Clear();

    // Runs after every change of the text, whoever made it.
    TNotifyEvent OnChange;

    // The longest paragraph the box lays out; longer lines are split into pieces of this size.
    static constexpr int kPieceUnits = 4096;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    void Replace(QStringView text);
    void InsertPlain(QTextCursor& cursor, QStringView text);
    void SplitLongBlock(const QTextBlock& block);
    void TidyDirtyRange();
    QString LogicalText(int from, int to, QStringView lineBreak) const;
    void Paste(const QString& text);

    TChange change_;
    bool quiet_ = false;  // our own layout-only edits: no change event
    bool tidyQueued_ = false;
    int dirtyFrom_ = -1;  // the range user edits touched since the last tidy, in document positions
    int dirtyTo_ = -1;
};

}  // namespace platform
