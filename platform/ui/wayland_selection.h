// Another Wayland client's clipboard or primary selection, read with bounded waits.
#pragma once

#include <QByteArray>
#include <QClipboard>

#include "platform/ui/pipe_reader.h"

namespace platform {

// What a paste from another Wayland client may cost the window, which waits for it and does nothing
// else meanwhile: the source may send nothing for 4 s, and the whole read ends 8 s after it began.
// UTF-8 never takes more than three bytes for a UTF-16 unit and no box holds more than 2^30 units, so
// a source that sends more than 3 GiB is not sending text for a box.
inline PipeReadLimits WaylandReadLimits() {
    return {.idle = std::chrono::milliseconds{4000},
            .total = std::chrono::milliseconds{8000},
            .maxBytes = qsizetype{3} << 30};
}

// Another Wayland client's text, exactly as it sent it.
struct WaylandText {
    enum class Status {
        kUnavailable,  // not on Wayland, or no devices of our own: nothing was asked, Qt may be
        kText,         // `bytes` holds the text
        kNothing,      // no text to paste: none offered, or too slow, too long or cut off
    };
    Status status = Status::kUnavailable;
    QByteArray bytes;
    bool latin1 = false;  // STRING, which X11 (and so Xwayland) defines as ISO 8859-1; otherwise UTF-8
};

// Follows the clipboard and the primary selection of the compositor Qt is connected to, on devices of
// our own: the compositor sends the current selection only to the client that has the keyboard focus,
// as it gains it and whenever the selection changes, so the devices must be there before the window
// is first focused. Call once Qt is up; off Wayland it does nothing.
void WatchWaylandSelections();

// The text another Wayland client holds in the clipboard (or, for QClipboard::Selection, the primary
// selection), asked for once under the first of text/plain;charset=utf-8, UTF8_STRING, text/plain
// and STRING that it offers, and read under `limits`.
//
// Qt's own read of an offer waits up to a second for each piece with no bound on the whole or its
// size, and asks again when the first answer was empty. kNothing means that the source has had its
// chance, and the caller must not ask it again through Qt.
WaylandText ReadWaylandSelectionText(QClipboard::Mode mode,
                                     const PipeReadLimits& limits = WaylandReadLimits());

}  // namespace platform
