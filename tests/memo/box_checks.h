// What the tests of the text box and of the window's boxes share: what a box must hold, checked
// through every way of reading it, and the keys that paste into it and copy all of it.
#pragma once

#include <QCoreApplication>
#include <QKeySequence>
#include <QString>

#include <algorithm>
#include <string_view>

#include "platform/ui/memo.h"
#include "tests/memo/box_model.h"

namespace box_checks {

using box_model::BoxModel;
using box_model::ChangeWatch;
using box_model::Difference;
using box_model::Driver;
using box_model::Q;
using box_model::U16;
using platform::TMemo;

// What the box must hold, checked through every way of reading it.
inline QString Mismatch(TMemo* memo, const BoxModel& model, Driver& driver) {
    const U16 got = memo->Text();
    if (got != model.text)
        return QStringLiteral("Text(): ") + Difference(model.text, got);
    if (memo->QText() != Q(model.text))
        return QStringLiteral("QText() differs from Text()");
    const qsizetype size = box_model::Ssize(model.text);
    if (memo->TextLength() != size)
        return QStringLiteral("TextLength() is %1 for %2 units").arg(memo->TextLength()).arg(size);
    const std::size_t from = driver.Below(model.text.size() + 1);
    const std::size_t to = from + driver.Below(std::min<std::size_t>(model.text.size() - from, 9000) + 1);
    const QString range = memo->TextRange(static_cast<qsizetype>(from), static_cast<qsizetype>(to));
    if (range != Q(std::u16string_view(model.text).substr(from, to - from)))
        return QStringLiteral("TextRange(%1, %2): ").arg(from).arg(to) +
               Difference(model.text.substr(from, to - from), range.toStdU16String());
    return {};
}

inline void Paste(TMemo* memo, std::u16string_view text) {
    box_model::SetClipboard(text);
    box_model::KeyCombination(memo, QKeySequence::Paste);
    QCoreApplication::processEvents();
}

// Everything in `memo` copied with the keys, as the user takes a result away.
inline U16 CopyAll(TMemo* memo) {
    box_model::SetClipboard(u"<nothing copied>");
    box_model::KeyCombination(memo, QKeySequence::SelectAll);
    box_model::KeyCombination(memo, QKeySequence::Copy);
    return box_model::ClipboardText();
}

inline QString Problems(const ChangeWatch& watch) {
    return watch.problems.join(QStringLiteral("\n"));
}

}  // namespace box_checks
