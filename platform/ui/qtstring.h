// QString and std::u16string hold the same UTF-16 code units; these copy them in one block.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform {

inline QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A view of the string's own units, valid while `text` lives unchanged.
inline std::u16string_view ToU16View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

inline std::u16string ToU16String(const QString& text) {
    return std::u16string(ToU16View(text));
}

}  // namespace platform
