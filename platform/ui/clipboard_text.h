// The text of pasted or dropped data, unit for unit.
#pragma once

#include <QString>

class QMimeData;

namespace platform {

// The text `data` holds, every code unit of it. Another program's text arrives as UTF-8, and Qt's
// conversion of it drops a leading U+FEFF (and, on X11, a trailing U+0000), so where the data is
// offered as UTF-8 text its bytes are read and decoded here; an X11 program that offers its text only
// under X11's own name for UTF-8 (UTF8_STRING) is asked for the bytes directly. The program's own
// data is taken as it is.
QString ExactText(const QMimeData& data);

}  // namespace platform
