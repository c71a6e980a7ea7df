#pragma once

#include "qt_printers.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

class ManualClock;

namespace test {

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
T await(QCoro::Task<T> task, int guardMs = 30000)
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

// Spins the event loop until pred() holds or guardMs of real time pass.
bool waitUntil(const std::function<bool()> &pred, int guardMs = 10000);

// Lets queued events run for a moment of real time.
void processEvents(int ms = 0);

} // namespace test
