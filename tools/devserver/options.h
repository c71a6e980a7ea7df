#pragma once

#include "faults.h"

#include <string>
#include <vector>

namespace devserver {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8787; // 0: any free port
    std::string dataDir;
    std::string mediaDir;      // default: <data-dir>/media
    bool autoApprove = false;
    int catalogueSize = -1;    // -1: the demo catalogue
    double clipSeconds = 6;
    std::vector<Fault> faults;
    int maxConnections = 1;    // open streams per account
    bool hlsChannel = false;   // add the HLS demo channel to the live list
    std::string guideFile;     // served by /xmltv.php instead of the catalogue's guide
    std::string liveFile;      // a get_live_streams answer served instead of the catalogue's channels
    std::string timeZone = "America/New_York"; // the panel's zone (server_info, timeshift starts)
    bool timeshiftPath = true; // which timeshift addresses answer (--timeshift-form)
    bool timeshiftQuery = true;
    std::string xtreamUrl;     // default: the address the client reached us at
    std::string xtreamUser;    // replace the stored account's name or password
    std::string xtreamPassword;
    std::string providerName = "Zelmora Demo";
    std::string primaryColor = "#1E88E5";
    std::string secondaryColor = "#FFB300";
    bool provider = true;
    bool help = false;
};

struct OptionsParse {
    Options options;
    std::string error; // empty on success
};

OptionsParse parseOptions(const std::vector<std::string> &args);
std::string usage();
std::string defaultDataDir();

} // namespace devserver
