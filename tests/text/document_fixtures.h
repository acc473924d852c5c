// What the tests of the text box's document and of the live conversion over it share: a source of
// random texts and references from fixed seeds, and the plain-string helpers they are judged with.
#pragma once

#include <QString>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "platform/ui/qtstring.h"
#include "platform/ui/text/document.h"

namespace document_fixtures {

using platform::text::Document;
using U16 = std::u16string;

inline QString Q(std::u16string_view s) {
    return platform::ToQString(s);
}

inline qsizetype Ssize(std::u16string_view s) {
    return static_cast<qsizetype>(s.size());
}

inline bool InsideCrLf(std::u16string_view t, std::size_t p) {
    return p > 0 && p < t.size() && t[p - 1] == u'\r' && t[p] == u'\n';
}

inline QString FirstDifference(std::u16string_view want, std::u16string_view got) {
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    return QStringLiteral("lengths %1 (expected) and %2, first difference at unit %3")
        .arg(want.size())
        .arg(got.size())
        .arg(i);
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : rng_(seed) {}
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }

    // Short pieces with every kind of break, now and then a run longer than a piece, or many short
    // lines.
    U16 Text() {
        static constexpr char16_t kUnits[] = {u'a',   u'b',   u' ',   u';',   u'\r',  u'\n',  0x2029, 0xFDD0,
                                              0xFDD1, 0x2028, 0xD83D, 0xDE00, 0x0000, 0xFEFF, 0x00E9};
        U16 t;
        const std::size_t parts = 1 + Below(4);
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t kind = Below(10);
            if (kind == 0) {
                t += U16(Document::kPieceUnits - 3 + Below(2 * Document::kPieceUnits), u'x');
            } else if (kind == 1) {
                for (std::size_t i = 0, n = 20 + Below(200); i < n; ++i)
                    t += U16(Below(6), u'w') + u"\r\n";
            } else {
                for (std::size_t i = 0, n = Below(12); i < n; ++i)
                    t += kUnits[Below(std::size(kUnits))];
            }
        }
        return t;
    }

    // A place in `t` that is not between the CR and the LF of a break.
    std::size_t Place(std::u16string_view t) {
        std::size_t p = Below(t.size() + 1);
        if (InsideCrLf(t, p))
            --p;
        return p;
    }

  private:
    std::mt19937_64 rng_;
};

// References as people type and paste them, with the text decoding drops and the slips it refuses.
inline U16 References(Random& random, std::size_t count) {
    U16 t;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t kind = random.Below(100);
        if (kind < 85) {
            t += u"&#" + platform::ToU16String(QString::number(random.Below(70000))) + u";";
        } else if (kind < 88) {
            t += u"&#0;";
        } else if (kind < 91) {
            t += u"x \r\n";
        } else if (kind < 93) {
            t += u"&#;";
        } else if (kind < 95) {
            t += u";";
        } else if (kind < 97) {
            // A run without ";" longer than the decoder reads at a time, now and then.
            t += random.Chance(5) ? U16(40000, u'x') : U16(u"&#1x;");
        } else {
            t += u"&#x4A;";
        }
    }
    return t;
}

}  // namespace document_fixtures
