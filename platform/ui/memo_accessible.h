// What a screen reader is told of a text box.
#pragma once

#include "platform/ui/text/document.h"

namespace platform {

class TMemo;

// Gives every TMemo an accessible interface of its own. Qt's own one for a plain box reads Qt's
// document, where the box keeps grouped lines joined by U+2028 and long lines in pieces: it would
// read a join as a U+2028 of the text and a break between pieces as a line break, and count offsets
// in those terms. The box's own reads the text as Qt's plain box holding the same text would: every
// line break as "\n", a U+2028 of the text as itself, nothing between pieces; its offsets, lines,
// words, caret, selection and change events are in those terms, and its edits are typed edits.
// Qt's own change, caret and selection events for a TMemo are held back, so that a screen reader
// hears of each change once, in the box's terms. Safe to call more than once.
void InstallMemoAccessibility();

// The box reports every change of its text here, after the document has made it.
void MemoTextChanged(TMemo* memo, const text::Change& change);

}  // namespace platform
