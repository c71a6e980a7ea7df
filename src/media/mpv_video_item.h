#pragma once

// Draws an MpvPlayer's frames in the QML scene through mpv's render API
// (OpenGL, into the item's framebuffer on the scene graph's render thread).
// The player owns the engine; the item only attaches a renderer to it, so the
// same player runs headless without any item. Another player (a test fake)
// is accepted and draws nothing. Where the scene has no OpenGL (the offscreen
// platform), the player is told to play without video output.

#include "media_player.h"

#include <QPointer>
#include <QQuickFramebufferObject>

#include <memory>
#include <mutex>

class MpvPlayer;
namespace media {
class MpvHandle;
}

class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(MediaPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MediaPlayer *player() const { return m_player; }
    void setPlayer(MediaPlayer *player);

    Renderer *createRenderer() const override;

    // Render thread -> item, through a lock, so nothing reaches a deleted item.
    struct Bridge {
        std::mutex mutex;
        MpvVideoItem *item = nullptr;
        void post(std::function<void(MpvVideoItem *)> fn);
    };

signals:
    void playerChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class MpvRenderer;
    void attach();
    void detach();
    bool sceneHasOpenGL() const;
    void onRendererReady(const std::shared_ptr<media::MpvHandle> &handle);

    QPointer<MediaPlayer> m_player;
    QPointer<MpvPlayer> m_mpv;
    std::shared_ptr<media::MpvHandle> m_handle; // read by the renderer during sync
    std::shared_ptr<Bridge> m_bridge;
    QMetaObject::Connection m_released;
    QMetaObject::Connection m_ready;
};
