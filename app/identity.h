// Who the program is to Qt and to the desktop. Each name here is also the name of an installed file
// (packaging/): the desktop entry orlavane.desktop, the icon orlavane.png in every size, and the
// metainfo that launches the entry.
#pragma once

#include "platform/ui/application.h"

namespace app {

// The version is the project's, so that --version, the package and the metainfo always agree. The
// icon files are every size in the program's resources: the same pictures the desktop gets.
platform::ProgramIdentity Identity();

}  // namespace app
