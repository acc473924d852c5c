// What keeps a text box usable when memory runs out: every user action runs under a guard that turns
// a failed allocation into the out-of-memory report, and a large edit is checked for memory before
// Qt's document is touched, for Qt cannot recover from a failed allocation inside it.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace platform {

// Runs what an event of a box does, reporting what it throws (Qt must never see an exception pass
// through it). Memory that runs out is reported as such, and whatever was being done stays undone.
void Guarded(const std::function<void()>& action);

// Whether `bytes` can be had now.
bool CanAllocate(std::size_t bytes);

// Edits that add at least this many units are checked for memory first.
inline constexpr qsizetype kLargeUnits = qsizetype{1} << 20;

// Throws EOutOfMemory unless a document that will hold `totalUnits` units in `paragraphs`
// paragraphs, `addedUnits` of them new, has room to grow and to go on working. Edits smaller than
// kLargeUnits are not checked.
void RequireRoomForText(qsizetype totalUnits, qsizetype addedUnits, qsizetype paragraphs);

}  // namespace platform
