#pragma once

#include <QString>

// Toolkit set-up around the application object.
namespace AppShell {

// Before the application object: heap trimming off, OpenGL for the video item.
void prepareProcess();
// Right after the application object: C numeric locale (mpv), Material dark.
void configureToolkit();
// The .env next to the executable unless a path is given.
QString defaultEnvPath();

} // namespace AppShell
