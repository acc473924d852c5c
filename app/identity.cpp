/*
 * Gathers the program's names, version and icon paths into one value, which main needs before any
 * application object exists.
 */
#include "app/identity.h"

#include <QDirIterator>
#include <QImageReader>

#include <algorithm>

namespace app {

platform::ProgramIdentity Identity() {
    platform::ProgramIdentity identity;
    identity.name = QStringLiteral("orlavane");
    identity.version = QStringLiteral(ORLAVANE_VERSION);
    identity.desktopFileName = QStringLiteral("orlavane");
    // Files sharing one name must sit in separate folders, hence the recursive search.
    QDirIterator icons(QStringLiteral(":/icons"), {QStringLiteral("orlavane.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (icons.hasNext())
        identity.iconFiles.append(icons.next());
    // Smallest first, for window managers that take the first size they are offered.
    std::sort(identity.iconFiles.begin(), identity.iconFiles.end(), [](const QString& a, const QString& b) {
        // Asks for the dimensions without decoding the picture; an unreadable one reports width -1
        // and sorts first.
        return QImageReader(a).size().width() < QImageReader(b).size().width();
    });
    return identity;
}

}  // namespace app
