#pragma once

#include "qt_printers.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class ManualClock;

namespace test {

// Real-time guards only catch hangs: far above any normal wait on a busy
// machine, and longer in the sanitizer build, whose code runs several times
// slower (ZELMORA_TEST_GUARD_SCALE, set by the build).
#ifndef ZELMORA_TEST_GUARD_SCALE
#define ZELMORA_TEST_GUARD_SCALE 1
#endif
inline constexpr int kGuardScale = ZELMORA_TEST_GUARD_SCALE;
constexpr int scaledGuard(int ms) { return ms * kGuardScale; }
inline constexpr int kHangGuardMs = scaledGuard(60'000);

// Lets resumed coroutines and queued work run: a few passes of the event
// loop, without waiting.
void settle();
// Moves a manual clock forward in steps, settling after each, so the work
// each step wakes runs before the next.
void advanceInSteps(ManualClock &clock, qint64 ms, qint64 stepMs = 100);

// Runs the event loop until task completes and returns its value, rethrowing
// its failure. (QCoro::waitFor hangs on a failing task.) A real-time guard
// fails the test instead of hanging CI.
template <typename T>
T await(QCoro::Task<T> task, int guardMs = kHangGuardMs)
{
    struct State {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    auto running = wrapper(std::move(task), state);
    if (!state->done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        guard.start(guardMs);
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("test::await: task did not complete in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs the event loop until pred() holds, checking it after every pass. The
// loop sleeps while nothing happens: a waiting test leaves the processor to
// the work it waits for. guardMs of real time only stops a hang.
bool waitUntil(const std::function<bool()> &pred, int guardMs = kHangGuardMs);

// Lets queued events run (one pass), or the event loop run for ms of real
// time (sleeping while nothing happens).
void processEvents(int ms = 0);

} // namespace test
