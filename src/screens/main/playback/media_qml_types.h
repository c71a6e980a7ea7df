#pragma once

// The media layer's types as QML sees them: the video item is created in
// QML; players and controls come from the screen's state.

#include "media/media_player.h"
#include "media/mpv_video_item.h"
#include "playback/playback_controls.h"

#include <QtQml/qqmlregistration.h>

struct MpvVideoItemForeign {
    Q_GADGET
    QML_FOREIGN(MpvVideoItem)
    QML_NAMED_ELEMENT(MpvVideoItem)
};

struct MediaPlayerForeign {
    Q_GADGET
    QML_FOREIGN(MediaPlayer)
    QML_NAMED_ELEMENT(MediaPlayer)
    QML_UNCREATABLE("players come from the screen's state")
};

struct PlaybackControlsForeign {
    Q_GADGET
    QML_FOREIGN(PlaybackControls)
    QML_NAMED_ELEMENT(PlaybackControls)
    QML_UNCREATABLE("controls come from the screen's state")
};
