// The text of pasted or dropped data, unit for unit.
#pragma once

#include <QString>

class QMimeData;

namespace platform {

// The text `data` holds, every code unit of it. Another program's text arrives as UTF-8, and Qt's
// conversion of it drops a leading U+FEFF (and, on X11, a trailing U+0000), so where the data is
// offered as UTF-8 text its bytes are read and decoded here. On X11 another program's clipboard or
// selection is asked for its bytes directly, within the bounds of ReadX11SelectionText; an empty
// result then means that it gave none in time, or none that were sound. The program's own data is
// taken as it is.
QString ExactText(const QMimeData& data);

}  // namespace platform
