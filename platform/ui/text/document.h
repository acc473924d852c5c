// The text box's document: exact UTF-16 units over Qt's text document, apart from any widget.
#pragma once

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/text/breaks.h"
#include "platform/ui/text/paragraph_index.h"

namespace platform::text {

// What changed since the change was last handed over: the first Head units and the last Tail units
// of the text are as they were, and the text was OldLength units long before.
struct Change {
    qsizetype Head = 0;
    qsizetype Tail = 0;
    qsizetype OldLength = 0;
};

// An edit of the text to make: units [From, To) replaced by Length units, given whole in Text, or,
// where Pieces is set, piece by piece, so that a long replacement never exists whole: Pieces appends
// the next piece to its argument and returns false once there is none.
struct Edit {
    qsizetype From = 0;
    qsizetype To = 0;
    QString Text;
    qsizetype Length = 0;
    std::function<bool(QString&)> Pieces;
    // The new text holds no unit that Qt's document would make a paragraph break, so it is not
    // searched for one.
    bool NoBreaks = false;
};

// Who is changing the document, which says what follows the change.
enum class EditOrigin {
    User,     // typing, deleting, pasting: put back into pieces once the edit is done
    Setting,  // text set from outside: put into pieces at once, and the history starts afresh
    History,  // undo and redo, which give back text that was in pieces already
    Layout,   // the document's own putting into pieces, which changes no unit: no change is reported
};

// Where the document's caret is, for the view that shows it: text set from outside keeps the caret
// with the text around it.
class CaretView {
  public:
    virtual QTextCursor Caret() const = 0;
    virtual void SetCaret(const QTextCursor& caret) = 0;

  protected:
    ~CaretView() = default;
};

// A document whose text is exact: it gives back every UTF-16 code unit it was given, in order, with
// lines joined by CR LF. A line break the user types or pastes, in any spelling, becomes CR LF;
// nothing else is ever rewritten.
//
// Qt's document lays a paragraph out whole, in time that grows with the square of a run without
// spaces. So a line longer than kPieceUnits is held in several paragraphs joined by soft breaks,
// which only the layout sees: the text, copying and dragging leave them out, and an edit lays out
// again only the piece it touched. A soft break falls after a ";" or a space where there is one.
//
// Every other line is a paragraph of its own, as in Qt's own plain box, though a paragraph costs Qt
// hundreds of bytes: the undo history, the scroll bar and the mouse's selection of lines are Qt's and
// count paragraphs, and lines that shared one would show through in all three.
class Document {
  public:
    // A document of its own, laid out as plain text.
    Document();
    // The document a widget shows, which outlives this one.
    explicit Document(QTextDocument* shown);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QTextDocument* QtDocument() const noexcept { return doc_; }
    void SetView(CaretView* view) noexcept { view_ = view; }

    // The longest paragraph the document lays out; longer lines are split into pieces of this size.
    static constexpr int kPieceUnits = 4096;
    // How far typing may grow a piece before it is cut again: each cut is a step of Qt's history
    // between the keys typed before and after it, which Qt would have merged into one undo.
    static constexpr int kPieceSlack = kPieceUnits / 2;
    // The most units a document holds. Qt counts positions in int; a paragraph break per piece and
    // the document's own end must fit as well.
    static constexpr qsizetype kMaxUnits = qsizetype{1} << 30;
    qsizetype MaxLength = kMaxUnits;

    // Reading
    qsizetype TextLength() const noexcept { return index_.TotalUnits(); }
    QString TextRange(qsizetype from, qsizetype to) const;  // units [from, to)
    // Appends units [from, to) to `out` (within the text), so that a buffer can be used again.
    void AppendRange(QString& out, qsizetype from, qsizetype to) const;
    QString QText() const { return TextRange(0, TextLength()); }
    std::u16string Text() const;

    // Positions: units of the text before a document position, and the document position of a unit
    // (a unit between the CR and the LF of a break goes before the break, or after it).
    qsizetype LogicalAt(int position) const;
    int DocumentAt(qsizetype logical, bool after) const;

    // Text set from outside, exactly (U+0000 included): nothing happens if units [from, to) are
    // `text` already; else only what differs changes, the change is reported once and the history
    // starts afresh.
    void Replace(qsizetype from, qsizetype to, QStringView text);
    // The same piece by piece; the old units stay until every piece is in place, so a failure on
    // the way (out of memory) leaves the document as it was.
    void ReplaceInPieces(qsizetype from, qsizetype to, qsizetype length,
                         const std::function<bool(QString&)>& next, bool noBreaks = false);
    // The one way an edit is made from outside.
    void Apply(const Edit& edit);

    // Typed text, a line break in any spelling becoming CR LF, in place of the cursor's selection;
    // `cursor` ends after it. One step of the history. The text is let go before the change is
    // reported, so that a paste of megabytes is not held twice meanwhile.
    void InsertTyped(QTextCursor& cursor, QString text);
    // Pasted or dropped text, as InsertTyped. A paste of ordinary size whose line breaks are all
    // typed ones goes in as Qt's own box pastes, as one fragment, so that its undo and redo leave the
    // caret where Qt's do; a larger one goes in line by line, in pieces, never whole in a paragraph.
    void InsertPasted(QTextCursor& cursor, QString text);
    // Whether a paste of `text` at the cursor goes in as one fragment; if so, `text` becomes what
    // Qt's own paste inserts (every break LF), and the room for it has been checked.
    bool PastesAsFragment(const QTextCursor& cursor, QString& text) const;
    // An input method's commit: the cursor's selection goes, then units [caret + start, + length) of
    // what is left, counted from where the selection began, are replaced by `commit` as typed.
    void CommitTyped(QTextCursor& cursor, qsizetype start, qsizetype length, QStringView commit);

    // One undo or redo as the user sees it. Putting text into pieces is a step of its own in Qt's
    // history, undone together with the edit before it and redone with it, so that every undo and
    // redo changes the text. `step` makes one step of Qt's history (true: undo).
    void UndoOrRedo(bool undo, const std::function<void(bool)>& step);

    // The change since the last report, as the report carries it; valid while it is handed over.
    Change LastChange() const noexcept { return change_; }
    // Counts every change of the text, whoever made it.
    std::uint64_t Revision() const noexcept { return revision_; }
    // Runs after every change of the text, whoever made it, with what changed.
    std::function<void(const Change&)> Changed;

    // A weight for every code unit (65,536 entries, kept by the caller), summed per paragraph as the
    // text changes, so that the weight of any head of the text is found without reading it.
    void SetUnitWeights(const std::uint8_t* weights);
    std::int64_t WeightBefore(qsizetype position) const;
    std::int64_t TotalWeight() const noexcept { return index_.TotalWeight(); }

    // Throws when an edit that removes `removed` units and adds `addedLength` (`added`, where given,
    // being the new text) would pass MaxLength or could run out of memory in Qt's document.
    void CheckRoom(qsizetype removed, QStringView added, qsizetype addedLength) const;

  private:
    void Connect();
    // A paragraph's units (its break's among them) and their weight, read from the document.
    std::pair<std::int32_t, std::int64_t> ReadBlock(const QTextBlock& block) const;
    void RebuildIndex();
    void ContentsChange(int position, int added);
    void ContentsChanged();
    qsizetype CommonRun(qsizetype from, qsizetype to, QStringView text, bool atEnd) const;
    std::pair<int, int> DocumentSpan(qsizetype& from, qsizetype& to) const;
    void InsertPlain(QTextCursor& cursor, QStringView text, BreakSpelling spelling, bool noBreaks = false);
    void BeginSetting(QTextCursor& cursor);
    void EndSetting(QTextCursor& cursor, int from, int to);
    void SplitLongBlock(const QTextBlock& block);
    void Tidy(int from, int to);
    void TidyDirtyRange();

    std::unique_ptr<QTextDocument> owned_;
    QTextDocument* doc_ = nullptr;
    CaretView* view_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;

    ParagraphIndex index_;
    const std::uint8_t* unitWeights_ = nullptr;

    EditOrigin origin_ = EditOrigin::User;
    Change change_;
    bool changePending_ = false;
    std::uint64_t revision_ = 0;

    // The steps of Qt's history that only put text into pieces, as counts of undo steps before and
    // after them.
    struct TidyStep {
        int start;
        int end;
    };
    std::vector<TidyStep> tidySteps_;
    bool tidyQueued_ = false;
    int dirtyFrom_ = -1;  // the range user edits touched since the last tidy, in document positions
    int dirtyTo_ = -1;
};

}  // namespace platform::text
