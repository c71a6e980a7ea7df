#pragma once

// libmpv is opened on first use instead of being linked: with the FFmpeg
// libraries and the rest it pulls in, it is nearly two hundred shared
// libraries, which would otherwise all load (and take their memory) before
// the first window, also when nothing is ever played. mpv_library.cpp
// defines the client and render functions this program calls; the first
// call opens the library (thread-safe), the later ones go straight to it.
// When the library cannot be opened, mpv_create() returns null, which every
// caller already treats as an engine that could not start.

namespace media {

// Opens the library now, on the engine pool, so the first playback does not
// wait for it. Returns at once.
void preloadEngineLibrary();

// Whether the library is open (for tests and the start-up benchmark's checks).
bool engineLibraryLoaded();

} // namespace media
