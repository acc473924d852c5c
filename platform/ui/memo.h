// The multi-line text box the window's input and output are shown in.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/control.h"

class QMimeData;

namespace platform {

// A multi-line text box whose text is exact: it gives back every UTF-16 code unit it was given, in
// order, with lines joined by CR LF. A line break the user types or pastes, in any spelling, becomes
// CR LF; nothing else is ever rewritten.
//
// Qt's text document cannot hold every unit as itself: it turns CR, LF, U+2029, U+FDD0 and U+FDD1
// into paragraph breaks, and lays a paragraph out whole, in time that grows with the square of a run
// without spaces. So the document is only what the user sees, and every paragraph break in it says
// which units it stands for, in the character format of the break itself (which Qt moves, deletes and
// restores on undo together with the break): CR LF, a lone CR or LF, U+2029, U+FDD0 or U+FDD1 (each
// shown as a line break), or none at all. A break that stands for no unit is a soft break: a line
// longer than kPieceUnits is held in several paragraphs joined by soft breaks, which only the layout
// sees. Text(), copying and dragging leave them out, typing and deleting step over them, and an edit
// lays out again only the piece it touched. A soft break shows as a line that ends a little early,
// placed after a ";" or a space where there is one.
class TMemo : public QPlainTextEdit, public TControl {
  public:
    explicit TMemo(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    std::u16string Text() const;
    QString QText() const;

    // The number of code units Text() would give, without building it.
    qsizetype TextLength() const noexcept { return total_; }

    // Units [from, to) of Text().
    QString TextRange(qsizetype from, qsizetype to) const;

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

    // The same for a long replacement that is made piece by piece, so that it never exists whole:
    // `next` appends the next piece to its argument and returns false once there is none. `length` is
    // how long the pieces are together. The old units stay until every piece is in place, so a failure
    // on the way (out of memory) leaves the box as it was.
    void ReplaceTextInPieces(qsizetype from, qsizetype to, qsizetype length,
                             const std::function<bool(QString&)>& next);

    // The selection in code units of Text(): where it starts (the caret when nothing is selected) and
    // how many units it covers. SetSel selects `length` units from `start`, the caret at their end.
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void SetSel(qsizetype start, qsizetype length);

    // What changed since the change event last ran: the first Head units and the last Tail units of
    // the text are as they were, and the text was OldLength units long before.
    struct TChange {
        qsizetype Head = 0;
        qsizetype Tail = 0;
        qsizetype OldLength = 0;
    };
    TChange LastChange() const noexcept { return change_; }

    // Counts every change of the text, whoever made it.
    std::uint64_t Revision() const noexcept { return revision_; }

    // A weight for every code unit (65,536 entries, kept by the caller), summed per paragraph as the
    // text changes, so that the weight of any head of the text is found without reading it.
    void SetUnitWeights(const std::uint8_t* weights);
    std::int64_t WeightBefore(qsizetype position) const;
    std::int64_t TotalWeight() const noexcept { return totalWeight_; }

    // Runs after every change of the text, whoever made it.
    TNotifyEvent OnChange;

    // The longest paragraph the box lays out; longer lines are split into pieces of this size.
    static constexpr int kPieceUnits = 4096;

    // The most units a box holds. Qt counts positions in int; a paragraph break per piece and the
    // document's own end must fit as well.
    static constexpr qsizetype kMaxUnits = qsizetype{1} << 30;
    qsizetype MaxLength = kMaxUnits;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    enum class Breaks { Exact, Typed };
    void Replace(qsizetype from, qsizetype to, QStringView text);
    // Where units [from, to) of the text stand in the document, widened to whole paragraph breaks (a
    // CR LF is one); `from` and `to` become the bounds of the widened range.
    std::pair<int, int> DocumentSpan(qsizetype& from, qsizetype& to) const;
    // Around an edit of text set from outside.
    void BeginSetting(QTextCursor& cursor);
    void EndSetting(QTextCursor& cursor, int from, int to);
    void InsertPlain(QTextCursor& cursor, QStringView text, Breaks breaks);
    void InsertTyped(QString text);
    void CheckRoom(qsizetype removed, QStringView added, qsizetype addedLength) const;
    void SplitLongBlock(const QTextBlock& block);
    void Tidy(int from, int to);
    void TidyDirtyRange();
    void ContentsChanged(int position, int removed, int added);
    void RebuildIndex();
    std::int32_t BlockUnits(const QTextBlock& block) const;
    std::int64_t BlockWeight(const QTextBlock& block) const;
    qsizetype UnitsBefore(int blockNumber) const;
    qsizetype LogicalAt(int position) const;
    int DocumentAt(qsizetype logical, bool after) const;
    void AppendRange(QString& out, qsizetype from, qsizetype to) const;
    // How many units units [from, to) and `text` have in common at their starts (or their ends).
    qsizetype CommonRun(qsizetype from, qsizetype to, QStringView text, bool atEnd) const;
    void Paste(QString text);
    QString SelectedText() const;
    void CopySelection();
    void CutSelection();
    void UndoOrRedo(bool undo);
    bool WordKey(QKeyEvent* event);
    void SelectKeepingView(const QTextCursor& cursor, int scrolled);

    // Per paragraph: the units it stands for (its text and the break after it), and their weight.
    std::vector<std::int32_t> units_;
    std::vector<std::int64_t> weights_;
    qsizetype total_ = 0;
    std::int64_t totalWeight_ = 0;
    const std::uint8_t* unitWeights_ = nullptr;

    TChange change_;
    bool changePending_ = false;
    std::uint64_t revision_ = 0;
    bool quiet_ = false;      // our own layout-only edits: no change event
    bool replacing_ = false;  // text set from outside, put into pieces at once
    bool undoing_ = false;    // undo and redo give back text that was in pieces already
    // The steps of Qt's history that only put text into pieces, as counts of undo steps before and
    // after them.
    struct TidyStep {
        int start;
        int end;
    };
    std::vector<TidyStep> tidySteps_;
    QElapsedTimer sinceDoubleClick_;  // a press soon after a double click is a triple click
    bool tidyQueued_ = false;
    int dirtyFrom_ = -1;  // the range user edits touched since the last tidy, in document positions
    int dirtyTo_ = -1;
};

}  // namespace platform
