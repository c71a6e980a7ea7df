/*
 * Carries an engine handle from the GUI thread to the scene graph's render thread, draws its video
 * there and reports back whether that worked. attach() takes a shared hold on the handle and
 * requests an update; the next synchronize() copies the hold to the renderer, and render() creates
 * the context on its first frame. The outcome returns through the Bridge to onRendererReady(),
 * which tells the player. Letting go takes the same route: the item drops its hold, and the
 * following sync frees the context before the renderer's own hold goes.
 */
#include "mpv_video_item.h"

#include "mpv_library.h"
#include "mpv_player.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <mpv/client.h>
#include <mpv/render_gl.h>

void MpvVideoItem::Bridge::post(std::function<void(MpvVideoItem *)> fn)
{
    // The lock is held until the call is queued, so the item's destructor cannot finish between
    // the null check and invokeMethod.
    std::lock_guard lock(mutex);
    if (!item)
        return;
    MpvVideoItem *target = item;
    // fn runs later on the item's thread, without the lock. Since target is also the receiver, Qt
    // discards the call if the item is destroyed first.
    QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(target); }, Qt::QueuedConnection);
}

// Lives on the render thread; owns the render context of one handle at a time.
class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvRenderer(std::shared_ptr<MpvVideoItem::Bridge> bridge) : m_bridge(std::move(bridge)) {}
    ~MpvRenderer() override { freeContext(); }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        return new QOpenGLFramebufferObject(size, format);
    }

    void synchronize(QQuickFramebufferObject *item) override
    {
        // The GUI thread is blocked during sync, so the item's m_handle can be read here without a
        // lock.
        auto *video = static_cast<MpvVideoItem *>(item);
        if (video->m_handle != m_handle) {
            // Must come before the assignment: freeContext() also resets m_handle, and the old
            // context has to go while its engine is still held.
            freeContext(); // GL context is current during sync
            m_handle = video->m_handle;
        }
    }

    void render() override
    {
        if (m_handle && !m_context)
            createContext();
        QOpenGLFramebufferObject *fbo = framebufferObject();
        // There is no context without a handle or after a failed creation; the item is then
        // painted black instead of showing undefined framebuffer content.
        if (!m_context) {
            auto *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        // No flip here pairs with setMirrorVertically(false) in the item's constructor; changing
        // just one of them turns the picture upside down.
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        // mpv leaves its own GL state behind, and the scene graph would draw the remaining items
        // wrongly with it.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    static void *procAddress(void *, const char *name)
    {
        QOpenGLContext *ctx = QOpenGLContext::currentContext();
        return ctx ? reinterpret_cast<void *>(ctx->getProcAddress(name)) : nullptr;
    }
    // mpv may call this from any of its threads and forbids calling its API from inside, so it
    // does no more than queue an update() on the item.
    static void onUpdate(void *ctx)
    {
        static_cast<MpvVideoItem::Bridge *>(ctx)->post([](MpvVideoItem *item) { item->update(); });
    }

    void createContext()
    {
        mpv_opengl_init_params gl{&MpvRenderer::procAddress, nullptr};
        const char *api = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        // This copy outlives the m_handle.reset() below and travels with the report, so the item
        // can tell which engine it is about.
        std::shared_ptr<media::MpvHandle> handle = m_handle;
        if (mpv_render_context_create(&m_context, handle->get(), params) < 0) {
            m_context = nullptr;
            m_bridge->post([handle](MpvVideoItem *item) { item->onRendererReady(nullptr); });
            // With the handle gone, render() does not try the creation again on every frame.
            m_handle.reset();
            return;
        }
        // mpv gets a raw pointer to the bridge. It stays valid because m_bridge is held by this
        // renderer, whose destructor frees the context before its members go.
        mpv_render_context_set_update_callback(m_context, &MpvRenderer::onUpdate, m_bridge.get());
        m_bridge->post([handle](MpvVideoItem *item) { item->onRendererReady(handle); });
    }

    void freeContext()
    {
        if (m_context) {
            // mpv requires the render context to be freed before its handle is destroyed, so this
            // precedes the reset of m_handle.
            mpv_render_context_free(m_context); // no update callback after this returns
            m_context = nullptr;
        }
        m_handle.reset(); // may be the last hold: the engine is torn down on a worker
    }

    // Shared with the item, because the renderer can outlive it; posts then find a null item and
    // return.
    std::shared_ptr<MpvVideoItem::Bridge> m_bridge;
    std::shared_ptr<media::MpvHandle> m_handle;
    mpv_render_context *m_context = nullptr;
};

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_bridge(std::make_shared<Bridge>())
{
    m_bridge->item = this;
    setMirrorVertically(false);
    // The item lives on the main screen, where playback is a keystroke away:
    // open the engine's library now, off the UI thread, rather than in the
    // first start.
    media::preloadEngineLibrary();
}

MpvVideoItem::~MpvVideoItem()
{
    // Waits for a post() in progress on another thread; later ones see null.
    std::lock_guard lock(m_bridge->mutex);
    m_bridge->item = nullptr;
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const { return new MpvRenderer(m_bridge); }

void MpvVideoItem::setPlayer(MediaPlayer *player)
{
    if (player == m_player)
        return;
    // Has to run before the new pointers are stored, as it clears m_mpv. For a player of another
    // kind the cast gives null, attach() returns at once and the item stays black.
    detach();
    m_player = player;
    m_mpv = qobject_cast<MpvPlayer *>(player);
    attach();
    emit playerChanged();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickFramebufferObject::itemChange(change, value);
    if (change == ItemSceneChange && m_mpv && !m_handle && m_mpv->sharedHandle()) {
        detach();
        attach();
    }
}

bool MpvVideoItem::sceneHasOpenGL() const
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    QQuickWindow *w = window();
    if (!w)
        return false;
    const QSGRendererInterface *ri = w->rendererInterface();
    // A window that has no renderer interface yet is taken to use OpenGL.
    return !ri || ri->graphicsApi() == QSGRendererInterface::OpenGL;
}

void MpvVideoItem::attach()
{
    if (!m_mpv || !m_mpv->wantsRenderer() || !window())
        return;
    if (!sceneHasOpenGL()) {
        // The player must hear this, or its load would go on waiting for a render context.
        m_mpv->rendererUnavailable(QStringLiteral("Sem OpenGL nesta tela"));
        return;
    }
    m_handle = m_mpv->sharedHandle();
    if (!m_handle) {
        // The engine is still starting: attach when it exists, before it loads.
        disconnect(m_ready);
        m_ready = connect(m_mpv, &MpvPlayer::handleReady, this, [this] {
            // Disconnecting first makes this a one-shot; attach() then finds the handle and goes
            // on past this branch.
            disconnect(m_ready);
            attach();
        });
        return;
    }
    // Comes before update(), so the player knows of the renderer before any ready report can
    // arrive.
    m_mpv->attachRenderer();
    m_released = connect(m_mpv, &MpvPlayer::handleReleased, this, [this] {
        m_handle.reset();
        // Dropping the item's hold is not enough: the renderer has its own, released at the sync
        // this update brings about.
        update();
    });
    update();
}

void MpvVideoItem::detach()
{
    disconnect(m_ready);
    disconnect(m_released);
    m_handle.reset();
    // Also makes onRendererReady() ignore reports still queued from the old renderer until another
    // player is set.
    m_mpv = nullptr;
    update(); // the renderer frees its context at the next sync
}

void MpvVideoItem::onRendererReady(const std::shared_ptr<media::MpvHandle> &handle)
{
    if (!m_mpv)
        return;
    if (!handle) {
        // A null handle stands for a failed creation. Without this reset the next sync would hand
        // the same engine to the renderer again.
        m_handle.reset();
        m_mpv->rendererUnavailable(QStringLiteral("O contexto de vídeo não pôde ser criado"));
        return;
    }
    // Reports are queued, so the player may have changed or been disposed meanwhile; one about an
    // earlier engine must not count for the current one.
    if (handle == m_mpv->sharedHandle())
        m_mpv->rendererReady();
}
