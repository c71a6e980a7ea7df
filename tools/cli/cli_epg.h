#pragma once

// "zelmora-cli xtream ... epg CHANNEL_ID": the programme guide of one live
// channel, asked through the player's own XtreamService.

#include "services/xtream_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>

// Receives one programme at a time, as its toJson() value.
using EpgLineWriter = std::function<void(const nlohmann::ordered_json &)>;

// The action's arguments and what it prints, for the command's help.
QString epgActionUsage();   // "CHANNEL_ID"
QString epgActionSummary();

// One compact JSON line (keys in toJson() order) followed by a line feed.
void writeEpgLine(std::FILE *stream, const nlohmann::ordered_json &program);

// Runs the action: arguments must be exactly the channel id. Hands every
// programme of the guide, in the order the player gets them, to write (by
// default one line each on standard output). The client's log goes wherever
// the command sent it (standard error). Completes with the exit status: 0
// once the server was asked, whatever it answered (no guide: no lines); 2
// for arguments that are not one channel id, with the reason on standard
// error.
QCoro::Task<int> runEpgAction(XtreamService &service, QStringList arguments, EpgLineWriter write = {});
