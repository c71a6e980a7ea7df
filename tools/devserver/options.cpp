/*
 * Turns the command line into an Options value or a single error text. parseOptions cuts each
 * argument into name and value, offers it to applySwitch first, then looks it up in the table from
 * valuedOptions, whose setters check the text and write straight into the options being built.
 * Parsing stops at the first error, and the folder defaults are filled in last, once --data-dir
 * can no longer change. Repeating an option that takes a value overwrites the earlier one, except
 * --fault, which adds to a list.
 */
#include "options.h"

#include "panel_clock.h"
#include "text_util.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace devserver {

// An empty variable counts as unset; otherwise the path would start at the root, as in
// "/zelmora-devserver". With neither variable the name is relative, so the data lands under the
// directory the server was started from.
std::string defaultDataDir()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/zelmora-devserver";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/zelmora-devserver";
    return "zelmora-devserver-data";
}

std::string usage()
{
    // The raw string is printed exactly as laid out and ends at the first closing parenthesis
    // followed by a double quote, so the text must not contain that pair. Defaults and ranges here
    // are plain text and must be changed together with options.h and the setters below.
    return R"(Usage: zelmora-devserver [options]

Development server of Zelmora Player: the management API, an admin page and an
Xtream emulator with demo media, on one port.

  --host HOST              address to listen on (default 127.0.0.1, loopback only)
  --port PORT              port (default 8787; 0 picks a free port)
  --data-dir DIR           devices, account, catalogue and media
                           (default $XDG_DATA_HOME/zelmora-devserver)
  --media-dir DIR          generated clips (default DIR/media of --data-dir)
  --auto-approve           approve every newly registered device at once
  --catalogue-size N       N movies, N/3 channels and N/10 series instead of the
                           demo catalogue (regenerated when N changes)
  --clip-seconds S         length of the generated clips (default 6)
  --fault ROUTE=MODE       fail on purpose; repeatable, the first match wins.
                           ROUTE: a path such as /player_api.php, /live (every
                           path below it), /api/device/register, or
                           /player_api.php?action=get_short_epg, or * (all
                           routes but /admin).
                           MODE: hang | slow:SECONDS | reset | status:CODE |
                           garbage | truncate | drop:SECONDS | stall:SECONDS |
                           down:SECONDS | freeze
  --max-connections N      streams one account may have open at once across
                           /live, /movie and /series (default 1); one more is
                           answered 403 and its connection closed
  --hls-channel            add the live channel "Zelmora HLS Ao Vivo" (stream
                           id 9001), served as an HLS playlist of 2-second
                           MPEG-TS segments
  --guide-file PATH        serve this XMLTV file from /xmltv.php instead of the
                           catalogue's guide (a name ending in .gz: gzip); read
                           once at start
  --live-file PATH         answer get_live_streams with this file's JSON array
                           (and get_live_categories with its category ids); its
                           stream ids play the demo's live clip
  --timezone ZONE          the panel's time zone: server_info reports it and
                           timeshift starts are read in it (default
                           America/New_York, whatever the machine's zone)
  --timeshift-form FORM    which catch-up addresses answer: path
                           (/timeshift/...), query (/streaming/timeshift.php)
                           or both (default)
  --xtream-url URL         server address handed to approved devices (default:
                           the address the device used to reach this server)
  --xtream-user NAME       set the Xtream account's user name
  --xtream-password PW     set the Xtream account's password
  --provider-name NAME     provider branding in approval answers
  --primary-color #RRGGBB
  --secondary-color #RRGGBB
  --no-provider            leave the provider out of approval answers
  --help                   show this text

At start the server prints the address it listens on and the admin page's
address with a fresh admin token.
)";
}

namespace {

using Setter = std::function<std::string(const std::string &)>; // returns an error

// The options that take a value, each with what it does to the options.
std::map<std::string, Setter> valuedOptions(Options &o)
{
    // The setters hold a reference to o, so the map must not outlive it. Their return types are
    // deduced, so every return in a lambda has to be a std::string; mixing in a bare literal would
    // not compile.
    return {
        {"--host", [&](const std::string &v) { o.host = v; return std::string(); }},
        {"--port",
         [&](const std::string &v) {
             const auto port = parseInt(v);
             // Both bounds are tested before the cast to int, so the narrowing cannot change the
             // number; 0 is allowed and asks for any free port.
             if (!port || *port < 0 || *port > 65535)
                 return "--port needs a port number (0 to 65535): " + v;
             o.port = static_cast<int>(*port);
             return std::string();
         }},
        {"--data-dir", [&](const std::string &v) { o.dataDir = v; return std::string(); }},
        {"--media-dir", [&](const std::string &v) { o.mediaDir = v; return std::string(); }},
        {"--catalogue-size",
         [&](const std::string &v) {
             const auto n = parseInt(v);
             if (!n || *n < 1 || *n > 1'000'000)
                 return "--catalogue-size needs a number from 1 to 1000000: " + v;
             o.catalogueSize = static_cast<int>(*n);
             return std::string();
         }},
        {"--clip-seconds",
         [&](const std::string &v) {
             const auto s = parseDouble(v);
             if (!s || *s < 0.5 || *s > 600)
                 return "--clip-seconds needs a number from 0.5 to 600: " + v;
             o.clipSeconds = *s;
             return std::string();
         }},
        {"--max-connections",
         [&](const std::string &v) {
             const auto n = parseInt(v);
             if (!n || *n < 1 || *n > 1000)
                 return "--max-connections needs a number from 1 to 1000: " + v;
             o.maxConnections = static_cast<int>(*n);
             return std::string();
         }},
        {"--fault",
         [&](const std::string &v) {
             FaultParse parsed = parseFault(v);
             if (!parsed.fault)
                 return "--fault: " + parsed.error;
             // Appending keeps command-line order, which matters because findFault returns the
             // first fault in force that covers a request: a narrow route has to come before "*"
             // to win.
             o.faults.push_back(std::move(*parsed.fault));
             return std::string();
         }},
        {"--guide-file",
         [&](const std::string &v) {
             // An empty value would look the same as the option never being given, since guideFile
             // is empty by default, so it is refused rather than ignored.
             if (v.empty())
                 return std::string("--guide-file needs a file");
             o.guideFile = v;
             return std::string();
         }},
        {"--live-file",
         [&](const std::string &v) {
             if (v.empty())
                 return std::string("--live-file needs a file");
             o.liveFile = v;
             return std::string();
         }},
        {"--timezone",
         [&](const std::string &v) {
             // Without this check a misspelt zone would quietly run as UTC, which is what
             // zoneNamed in panel_clock.cpp falls back to.
             if (!knownTimeZone(v))
                 return "--timezone needs a time zone this machine knows, such as America/New_York: " + v;
             o.timeZone = v;
             return std::string();
         }},
        {"--timeshift-form",
         [&](const std::string &v) {
             if (v != "path" && v != "query" && v != "both")
                 return "--timeshift-form needs path, query or both: " + v;
             // Each single form switches off the other's addresses: "path" gives true and false,
             // "query" false and true, "both" true and true.
             o.timeshiftPath = v != "query";
             o.timeshiftQuery = v != "path";
             return std::string();
         }},
        {"--xtream-url", [&](const std::string &v) { o.xtreamUrl = v; return std::string(); }},
        {"--xtream-user",
         [&](const std::string &v) {
             if (v.empty())
                 return std::string("--xtream-user must not be empty");
             o.xtreamUser = v;
             return std::string();
         }},
        {"--xtream-password",
         [&](const std::string &v) {
             if (v.empty())
                 return std::string("--xtream-password must not be empty");
             o.xtreamPassword = v;
             return std::string();
         }},
        {"--provider-name", [&](const std::string &v) { o.providerName = v; return std::string(); }},
        {"--primary-color", [&](const std::string &v) { o.primaryColor = v; return std::string(); }},
        {"--secondary-color", [&](const std::string &v) { o.secondaryColor = v; return std::string(); }},
    };
}

// One argument; a long option written "--name=value" comes with its value.
struct Argument {
    std::string name;
    std::string value;
    // Tells "--host=", an empty value, from "--host", whose value is the next argument; the value
    // field is empty in both.
    bool inlineValue = false;
};

Argument splitArgument(const std::string &arg)
{
    Argument a{arg, {}, false};
    if (arg.starts_with("--")) {
        // Splits at the first equals sign only, so "--fault=/live=slow:2" becomes the name
        // "--fault" and the value "/live=slow:2".
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            a.value = arg.substr(eq + 1);
            a.name = arg.substr(0, eq);
            a.inlineValue = true;
        }
    }
    return a;
}

// An option without a value: nullopt when the argument is not one, else the
// error's text (empty on success).
std::optional<std::string> applySwitch(const Argument &arg, Options &o)
{
    if (arg.name == "--help" || arg.name == "-h") {
        o.help = true; // whatever value it was given
        return std::string();
    }
    // Returning nullopt hands the argument on to the table of valued options. A new switch has to
    // be added both here and in the chain below, whose last branch takes whatever is left as
    // --no-provider.
    if (arg.name != "--auto-approve" && arg.name != "--no-provider" && arg.name != "--hls-channel")
        return std::nullopt;
    if (arg.inlineValue)
        return arg.name + " takes no value";
    if (arg.name == "--auto-approve")
        o.autoApprove = true;
    else if (arg.name == "--hls-channel")
        o.hlsChannel = true;
    else
        o.provider = false;
    return std::string();
}

void applyDefaults(Options &o)
{
    // The data folder has to be settled first, as the media folder is built from it: --data-dir
    // /tmp/d alone gives /tmp/d/media. An empty value given for either counts as not given.
    if (o.dataDir.empty())
        o.dataDir = defaultDataDir();
    if (o.mediaDir.empty())
        o.mediaDir = o.dataDir + "/media";
}

} // namespace

OptionsParse parseOptions(const std::vector<std::string> &args)
{
    OptionsParse result;
    Options &o = result.options;

    // The result is returned by copy with whatever was set before the error. Callers have to look
    // at error first, as main does, so a bad option after --help still reports the error.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    const std::map<std::string, Setter> valued = valuedOptions(o);
    for (std::size_t i = 0; i < args.size(); ++i) {
        Argument arg = splitArgument(args[i]);
        // Three outcomes: nullopt goes on to the valued options, an empty text means the switch
        // was applied, and any other text ends the parse.
        if (const std::optional<std::string> error = applySwitch(arg, o)) {
            if (!error->empty())
                return fail(*error);
            continue;
        }
        const auto setter = valued.find(arg.name);
        if (setter == valued.end())
            return fail("unknown option: " + args[i]);
        if (!arg.inlineValue) {
            if (i + 1 >= args.size())
                return fail(arg.name + " needs a value");
            // The next argument is taken as it stands, without splitting, and the loop skips it:
            // "--fault /live=hang" passes "/live=hang" whole.
            arg.value = args[++i];
        }
        if (std::string error = setter->second(arg.value); !error.empty())
            return fail(error);
    }
    applyDefaults(o);
    return result;
}

} // namespace devserver
