#pragma once

#include <QByteArray>
#include <QClipboard>

#include <chrono>

namespace platform {

// What a paste from another X11 program may cost the window, which waits for it and does nothing
// else meanwhile. The holder may take `idle` to answer each request and to send each piece of a
// transfer in pieces; the whole read ends `total` after it began, whatever the holder is doing. A
// real 50 MB paste arrives in about a tenth of a second here, so neither bound cuts a sound holder
// short; of the 10 s a paste may take from its key, `total` leaves two for the rest of its work.
struct X11ReadLimits {
    std::chrono::milliseconds idle{4000};
    std::chrono::milliseconds total{8000};
};

// Another X11 client's text, exactly as it sent it.
struct X11Text {
    enum class Status {
        kUnavailable,  // not on X11, or no connection of its own: nothing was asked, Qt may be
        kText,         // `bytes` holds the text
        kNothing,      // no text to paste: none offered, refused, malformed, too long or too slow
    };
    Status status = Status::kUnavailable;
    QByteArray bytes;
    bool latin1 = false;  // STRING, which X11 defines as ISO 8859-1; otherwise UTF-8
};

// The text another X11 client holds in the clipboard (or, for QClipboard::Selection, the primary
// selection), asked for under the first of text/plain;charset=utf-8, UTF8_STRING and STRING that it
// offers, over a connection of its own to the display Qt uses.
//
// Qt hands such text on only after its own conversion, which drops a leading U+FEFF and a trailing
// U+0000, and its waits for a holder have no bound in total. Here every wait has one (`limits`), and
// a holder that answers in a way the protocol does not allow gets nothing pasted: kNothing means that
// the holder has had its chance, and the caller must not ask it again through Qt.
X11Text ReadX11SelectionText(QClipboard::Mode mode, X11ReadLimits limits = {});

// Whether any X11 client holds the clipboard (or the primary selection), asked of the X server
// alone, which answers at once whatever the holder does. True where it cannot be asked (not on X11).
bool X11SelectionHasOwner(QClipboard::Mode mode);

}  // namespace platform
