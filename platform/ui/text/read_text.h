// The text box's text as a screen reader reads it, apart from any widget.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/text/document.h"

namespace platform::text {

// The document's text as Qt's own plain box gives it to a screen reader: every line break (CR LF,
// a lone CR or LF, U+2029, U+FDD0, U+FDD1) is one "\n", and every other unit is itself, a U+2028
// of the text included. It is counted on the document's exact units, whatever paragraphs the
// document keeps them in: the soft breaks between pieces of a long line are not in it.
//
// Read offsets differ from the document's units only by its CR LF pairs, so the places of those
// pairs are all that is kept (4 bytes a line), and an edit updates them from what it changed.
class ReadText {
  public:
    explicit ReadText(const Document& document);

    // What an edit did to the read text: `removed` units at `position` gave way to `inserted`.
    struct Edit {
        qsizetype position = 0;
        qsizetype removed = 0;
        QString inserted;
    };

    // Brings the pairs up to date with an edit the document reports, and says what it did to the
    // read text. `withText` leaves `inserted` empty where no one will read it.
    Edit Update(const Change& change, bool withText = true);

    // Rebuilds from the whole text, where edits may have gone unreported.
    void Rebuild();
    bool Current() const noexcept { return revision_ == document_.Revision(); }

    qsizetype Length() const noexcept {
        return document_.TextLength() - static_cast<qsizetype>(pairs_.size());
    }

    // A unit of the document as a read offset; one between the CR and the LF of a break is the
    // break's "\n".
    qsizetype ReadAt(qsizetype logical) const;
    // A read offset as a unit of the document: a "\n" of CR LF is its CR.
    qsizetype LogicalAt(qsizetype read) const;

    // Read units [from, to), clamped to the text.
    QString Text(qsizetype from, qsizetype to) const;

    // The read text of `units` of the document, breaks as "\n" (a CR LF that `units` cuts in two
    // is read as two breaks, as each half stands alone there).
    static QString AsRead(QStringView units);

  private:
    // The index of the first pair whose CR stands at or after `logical`.
    std::size_t PairsBefore(qsizetype logical) const;

    const Document& document_;
    std::vector<std::uint32_t> pairs_;  // the places of the CR of every CR LF, in order
    std::uint64_t revision_ = 0;
};

}  // namespace platform::text
