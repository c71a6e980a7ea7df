#pragma once

// Why a player could not play, or stopped playing: a kind the screens can act
// on, and the text the viewer reads. Every text the media library shows is
// written in MediaError::text().

#include "core/failure.h"

#include <QString>

struct MediaError {
    enum class Kind {
        EngineUnavailable,     // the engine could not be created
        EngineShutDown,        // the engine went away under the player
        LoadRejected,          // the engine refused the load itself (a malformed address)
        OpenFailed,            // the stream could not be opened or read before its first frame
        EndedBeforeFirstFrame, // the stream ended cleanly before its first frame
        Drop,                  // the stream ended or failed after its first frame, short of its end
        ConnectionCut,         // the server kept closing the connection (count times)
        Disposed,              // the player was disposed while this waited
        NotOpen,               // a seek before the first frame
        NotSeekable,           // a seek on a stream that cannot seek
        SeekRejected,          // the engine refused a seek
        Superseded,            // a newer reopen replaced this one
        GaveUp,                // the screen gave up on the stream; reason is its own text
    };

    MediaError(Kind kind = Kind::OpenFailed, QString reason = {}, QString lastLog = {}, int count = 0)
        : kind(kind), reason(std::move(reason)), lastLog(std::move(lastLog)), count(count)
    {
    }

    Kind kind;
    QString reason;  // the engine's error string (LoadRejected, OpenFailed, a failed Drop); GaveUp: the text
    QString lastLog; // the engine's last warning line, when one explains the failure
    int count = 0;   // ConnectionCut: how many times in a row

    // The viewer's text, before the player's scrubbing of secrets.
    QString text() const;
};

// A player's awaitable failed: AppException's message is the (scrubbed) text.
class MediaException : public AppException {
public:
    MediaException(MediaError error, const QString &text) : AppException(text), m_error(std::move(error)) {}
    explicit MediaException(MediaError error) : MediaException(error, error.text()) {}
    const MediaError &error() const noexcept { return m_error; }

private:
    MediaError m_error;
};
