#pragma once

#include <QString>
#include <QStringList>

// Toolkit set-up around the application object.
namespace AppShell {

// Before the application object: one malloc arena, OpenGL for the video item,
// a texture atlas sized for icons rather than for the window.
void prepareProcess();
// When the main screen opens, before its first catalogue: heap trimming off
// and large blocks from the heap (the start and the registration screen keep
// the allocator's defaults, which hold less memory).
void prepareForCatalogues();
// Gives the heap's free pages back to the kernel: a catalogue load leaves a
// hundred MB or more of freed blocks, kept by the setting above while loads
// follow one another. Holds the allocator's lock for some milliseconds, so it
// is called off the UI thread once the screen has settled.
void releaseFreedHeap();
// Right after the application object: C numeric locale (mpv), Material dark.
void configureToolkit();
// Where the .env is looked for when no path is given, in order: next to the
// executable (the build tree, a copied folder), etc/zelmora-player/ of the
// installation prefix (bin/../etc), then the system-wide file a package
// installs (/etc/zelmora-player/.env).
QStringList envSearchPath();
// The first of them that exists; the system-wide one when none does.
QString defaultEnvPath();
// The support log, logs/zelmora.log in the data folder (--data-dir, else the
// platform's app-data folder).
QString supportLogPath(const QString &dataDir);

} // namespace AppShell
