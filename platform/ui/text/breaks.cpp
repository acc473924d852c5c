#include "platform/ui/text/breaks.h"

namespace platform::text {

qsizetype CountBreaks(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text)
        n += static_cast<qsizetype>(IsBreakUnit(c.unicode()));
    return n;
}

qsizetype NextBreak(QStringView text, qsizetype from) {
    // Looked for 16 units at a time.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = from;
    for (; i + 16 <= n; i += 16) {
        unsigned found = 0;
        for (int k = 0; k < 16; ++k)
            found |= static_cast<unsigned>(IsBreakUnit(units[i + k]));
        if (found != 0)
            break;
    }
    while (i < n && !IsBreakUnit(units[i]))
        ++i;
    return i;
}

QStringView BreakUnits(Break kind) {
    static const char16_t kUnits[] = {u'\r', u'\n', 0x2029, 0xFDD0, 0xFDD1};
    switch (kind) {
        case Break::CrLf:
            return u"\r\n";
        case Break::Soft:
            return {};
        default:
            for (const char16_t& u : kUnits) {
                if (u == static_cast<int>(kind))
                    return QStringView(&u, 1);
            }
            return u"\r\n";
    }
}

QTextCharFormat BreakFormat(Break kind) {
    QTextCharFormat format;
    if (kind != Break::CrLf)
        format.setProperty(kBreakProperty, static_cast<int>(kind));
    return format;
}

Break BreakAt(QStringView text, qsizetype& i, BreakSpelling spelling) {
    const char16_t u = text[i].unicode();
    if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        return Break::CrLf;
    }
    if (u == u'\r' || u == u'\n')
        return spelling == BreakSpelling::Typed ? Break::CrLf : static_cast<Break>(u);
    return static_cast<Break>(u);
}

}  // namespace platform::text
