#pragma once

#include <QByteArray>
#include <QClipboard>

#include <optional>

namespace platform {

// The bytes another X11 client holds in the clipboard (or, for QClipboard::Selection, the primary
// selection) as UTF8_STRING, exactly as that client sends them.
//
// Qt hands such text on only after its own conversion, which drops a leading U+FEFF and a trailing
// U+0000. This asks the holder itself, over a connection of its own to the display Qt uses, so that
// nothing of Qt's event handling runs meanwhile. Nothing is returned when the program does not run
// on X11, when the holder does not offer UTF8_STRING, or when it does not answer within `timeoutMs`
// (counted from its last answer, so that a long transfer in pieces is not cut short): the caller then
// takes Qt's text.
std::optional<QByteArray> ReadX11Utf8Selection(QClipboard::Mode mode, int timeoutMs = 5000);

}  // namespace platform
