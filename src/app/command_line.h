#pragma once

#include <QString>
#include <optional>

// The player's command line, read before the application object exists, so
// --help, --version and a wrong option answer on a machine without a display.
struct StartOptions {
    QString envPath;  // --env FILE; empty: the default search
    QString dataDir;  // --data-dir DIR; empty: the platform's app-data folder
    bool fullScreen = false; // --fullscreen
};

namespace CommandLine {

// Fills options from argv. Returns the exit code when the program must stop
// here: 0 after --help or --version (printed on stdout), 2 after a wrong
// command line (the reason and the usage on stderr).
std::optional<int> parse(int argc, char *argv[], StartOptions &options);

} // namespace CommandLine
