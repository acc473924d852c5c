#include "app/identity.h"

#include <QDirIterator>

namespace app {

platform::ProgramIdentity Identity() {
    platform::ProgramIdentity identity;
    identity.name = QStringLiteral("orlavane");
    identity.version = QStringLiteral(ORLAVANE_VERSION);
    identity.desktopFileName = QStringLiteral("orlavane");
    QDirIterator icons(QStringLiteral(":/icons"), {QStringLiteral("orlavane.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (icons.hasNext())
        identity.iconFiles.append(icons.next());
    identity.iconFiles.sort();
    return identity;
}

}  // namespace app
