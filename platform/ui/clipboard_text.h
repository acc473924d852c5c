// The text of pasted or dropped data, unit for unit.
#pragma once

#include <QMimeData>
#include <QString>

namespace platform {

// The text `data` holds, every code unit of it. Another program's text arrives as UTF-8, and Qt's
// conversion of it drops a leading U+FEFF (and, on X11, a trailing U+0000), so where the data is
// offered as UTF-8 text its bytes are read and decoded here. On X11 and on Wayland another program's
// clipboard or selection is asked for its bytes directly, once, within the bounds of
// ReadX11SelectionText and ReadWaylandSelectionText; an empty result then means that it gave none in
// time, or none that were sound. The program's own data is taken as it is.
QString ExactText(const QMimeData& data);

// Whether pasting `data` may give text, answered without waiting for another program: Qt would ask
// another X11 program for the formats it offers, and wait up to 5 s for an answer each time. Another
// program's clipboard or selection may give text while anyone holds it; the paste itself (ExactText)
// then asks, within its bounds.
bool MayOfferText(const QMimeData& data);

// Text the program hands to the clipboard or to a drag. Another program's request for it is served
// by Qt where no handler of ours runs, and the UTF-8 Qt makes of the text for that request may not
// fit in the memory left: such a request is refused, the requester getting nothing, for the failure
// would otherwise end the program; the user is then told "Out of memory." as for any other action.
class TextMimeData final : public QMimeData {
  public:
    TextMimeData() = default;
    explicit TextMimeData(const QString& text) { setText(text); }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;
};

}  // namespace platform
