/*
 * Translates between the break units in a text and the kind kept in a paragraph break's format:
 * NextBreak finds a unit, BreakAt reads its kind, BreakFormat stores that kind and BreakUnits
 * gives the units back.
 */
#include "platform/ui/text/breaks.h"

#include "conversion/utf8.h"

namespace platform::text {

// Counts units, not breaks: a CR LF adds two.
qsizetype CountBreaks(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text)
        n += static_cast<qsizetype>(IsBreakUnit(c.unicode()));
    return n;
}

qsizetype NextBreak(QStringView text, qsizetype from) {
    // The converter's search, on the widest vectors the processor has.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    return static_cast<qsizetype>(conversion::NextBreakUnit(units, static_cast<std::size_t>(from)));
}

QStringView BreakUnits(Break kind) {
    static const char16_t kUnits[] = {u'\r', u'\n', 0x2029, 0xFDD0, 0xFDD1};
    switch (kind) {
        case Break::CrLf:
            return u"\r\n";
        case Break::Soft:
            return {};
        default:
            // By reference, since the returned view points into the static table and must outlive
            // the call.
            for (const char16_t& u : kUnits) {
                if (u == static_cast<int>(kind))
                    return QStringView(&u, 1);
            }
            return u"\r\n";
    }
}

QTextCharFormat BreakFormat(Break kind) {
    QTextCharFormat format;
    // BreakBefore reads a missing property as 0, which is CrLf.
    if (kind != Break::CrLf)
        format.setProperty(kBreakProperty, static_cast<int>(kind));
    return format;
}

Break BreakAt(QStringView text, qsizetype& i, BreakSpelling spelling) {
    const char16_t u = text[i].unicode();
    // In "a\r\nb", i goes from 1 to 2, so a caller resuming at i + 1 skips both units.
    if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        return Break::CrLf;
    }
    if (u == u'\r' || u == u'\n')
        return spelling == BreakSpelling::Typed ? Break::CrLf : static_cast<Break>(u);
    // The enum's values are the units themselves, so text[i] must be a break unit.
    return static_cast<Break>(u);
}

}  // namespace platform::text
