/*
 * Stands in for libmpv at link time: it defines the mpv client and render functions the program
 * calls, and each one passes its arguments on to the function of the same name in a library opened
 * at run time. The first call to a forwarder goes through resolve() to library(), which opens the
 * library, and then keeps the pointer it found. A preload does the same opening ahead of time on
 * the engine pool. The loaded flag is set by a successful open and can be read without causing
 * one.
 */
#include "mpv_library.h"

#include "mpv_player.h"

#include <QThreadPool>
#include <QtGlobal>

#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

#include <atomic>

#ifndef ZELMORA_MPV_SONAME
// A build that defines this name beforehand overrides the default. There is no slash in it, so the
// dynamic loader looks it up along its usual search path.
#define ZELMORA_MPV_SONAME "libmpv.so.2"
#endif

namespace {

std::atomic<bool> g_loaded{false};

void *library()
{
    // Initialising a local static is thread-safe: threads that arrive during the open wait for its
    // result. A failure is kept too, so a null handle stays null until the process ends and the
    // open is not tried again.
    static void *const handle = [] {
        // RTLD_NOW binds the library's functions here, so an unresolved one fails the open instead
        // of a later call. RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded
        // afterwards.
        void *h = dlopen(ZELMORA_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (h)
            g_loaded.store(true);
        else
            qWarning("libmpv could not be opened: %s", dlerror());
        return h;
    }();
    return handle;
}

template <typename Fn> Fn resolve(const char *name)
{
    void *h = library();
    // The lookup goes through the handle because the forwarders carry the same names as the real
    // functions. The cast is unchecked: the type comes from the mpv headers' declaration.
    return h ? reinterpret_cast<Fn>(dlsym(h, name)) : nullptr;
}

} // namespace

// Each forwarder resolves its symbol once; without the library it does what a
// call on a failed engine would (null handle, an error code, nothing).
#define ZELMORA_MPV_FORWARD(ret, name, params, args, fallback)                                                         \
    ret name params                                                                                                    \
    {                                                                                                                  \
        static const auto fn = resolve<decltype(&::name)>(#name);                                                      \
        if (!fn)                                                                                                       \
            return fallback;                                                                                           \
        return fn args;                                                                                                \
    }

extern "C" {

// The fallback must suit the return type; void() lets the macro's return statement compile where
// nothing is returned. With no library, mpv_create gives nullptr, createEngine() returns null and
// the player fails with EngineUnavailable.
ZELMORA_MPV_FORWARD(unsigned long, mpv_client_api_version, (void), (), 0UL)
ZELMORA_MPV_FORWARD(const char *, mpv_error_string, (int error), (error), "unknown error")
ZELMORA_MPV_FORWARD(void, mpv_free, (void *data), (data), void())
ZELMORA_MPV_FORWARD(mpv_handle *, mpv_create, (void), (), nullptr)
ZELMORA_MPV_FORWARD(int, mpv_initialize, (mpv_handle * ctx), (ctx), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(void, mpv_terminate_destroy, (mpv_handle * ctx), (ctx), void())
ZELMORA_MPV_FORWARD(int, mpv_set_option_string, (mpv_handle * ctx, const char *name, const char *data),
                    (ctx, name, data), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_command, (mpv_handle * ctx, const char **args), (ctx, args), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_command_async, (mpv_handle * ctx, uint64_t reply_userdata, const char **args),
                    (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_set_property_string, (mpv_handle * ctx, const char *name, const char *data),
                    (ctx, name, data), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_set_property_async,
                    (mpv_handle * ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data),
                    (ctx, reply_userdata, name, format, data), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_get_property, (mpv_handle * ctx, const char *name, mpv_format format, void *data),
                    (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(char *, mpv_get_property_string, (mpv_handle * ctx, const char *name), (ctx, name), nullptr)
ZELMORA_MPV_FORWARD(int, mpv_get_property_async,
                    (mpv_handle * ctx, uint64_t reply_userdata, const char *name, mpv_format format),
                    (ctx, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_observe_property,
                    (mpv_handle * mpv, uint64_t reply_userdata, const char *name, mpv_format format),
                    (mpv, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(int, mpv_request_log_messages, (mpv_handle * ctx, const char *min_level), (ctx, min_level),
                    MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(mpv_event *, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout), nullptr)
ZELMORA_MPV_FORWARD(void, mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void *d), void *d), (ctx, cb, d),
                    void())
ZELMORA_MPV_FORWARD(int, mpv_render_context_create,
                    (mpv_render_context * *res, mpv_handle *mpv, mpv_render_param *params), (res, mpv, params),
                    MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(void, mpv_render_context_set_update_callback,
                    (mpv_render_context * ctx, mpv_render_update_fn callback, void *callback_ctx),
                    (ctx, callback, callback_ctx), void())
ZELMORA_MPV_FORWARD(int, mpv_render_context_render, (mpv_render_context * ctx, mpv_render_param *params),
                    (ctx, params), MPV_ERROR_UNINITIALIZED)
ZELMORA_MPV_FORWARD(void, mpv_render_context_free, (mpv_render_context * ctx), (ctx), void())

} // extern "C"

#undef ZELMORA_MPV_FORWARD

namespace media {

void preloadEngineLibrary()
{
    // Only a shortcut: calls made before the open finishes each queue a job, and those jobs share
    // the one result.
    if (g_loaded.load())
        return;
    enginePool().start([] { library(); });
}

// False before the first attempt, during it and after a failed one alike.
bool engineLibraryLoaded() { return g_loaded.load(); }

} // namespace media
