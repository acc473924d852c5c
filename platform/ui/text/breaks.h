// The vocabulary of line breaks in the text box's document.
//
// Qt's text document turns CR, LF, U+2029, U+FDD0 and U+FDD1 into paragraph breaks, and its plain
// text gives LF for every one of them. So every paragraph break of the document says which units it
// stands for, in the character format of the break itself (which Qt moves, deletes and restores on
// undo together with the break).
#pragma once

#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFormat>

namespace platform::text {

// What a paragraph break stands for. The values are those kept in the format: a break without the
// property is CR LF, a soft break stands for no unit (it only joins two pieces of one long line),
// and every other break stands for its one unit.
enum class Break : int {
    CrLf = 0,
    Soft = 1,
    Lf = 0x0A,
    Cr = 0x0D,
    ParagraphSeparator = 0x2029,
    Fdd0 = 0xFDD0,
    Fdd1 = 0xFDD1,
};

inline constexpr int kBreakProperty = QTextFormat::UserProperty + 0x0F1A;

// What Qt's text cursor turns into a paragraph break when it inserts text. Written without branches,
// so that the loops over a text become vector code.
inline bool IsBreakUnit(char16_t u) {
    return (u == u'\r') | (u == u'\n') | (u == 0x2029) | ((u & 0xFFFE) == 0xFDD0);
}

qsizetype CountBreaks(QStringView text);

// Where the next break unit stands in text from `from` on (text.size() if nowhere).
qsizetype NextBreak(QStringView text, qsizetype from);

inline bool HasBreak(QStringView text) {
    return NextBreak(text, 0) < text.size();
}

// The units a break stands for.
QStringView BreakUnits(Break kind);

// The character format a break of this kind is inserted with.
QTextCharFormat BreakFormat(Break kind);

// How line breaks in text that goes into the document are read: typed and pasted ones are CR LF in
// any spelling; text set from outside keeps a lone CR or LF as it is.
enum class BreakSpelling { Exact, Typed };

// The break that starts at text[i]; i is left on its last unit.
Break BreakAt(QStringView text, qsizetype& i, BreakSpelling spelling);

// The break that ends the paragraph before `block`.
inline Break BreakBefore(const QTextBlock& block) {
    return static_cast<Break>(block.charFormat().intProperty(kBreakProperty));
}

inline bool IsSoft(const QTextBlock& block) {
    return block.isValid() && block.position() > 0 && BreakBefore(block) == Break::Soft;
}

}  // namespace platform::text
