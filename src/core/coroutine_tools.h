#pragma once

// Small building blocks for coroutines: resuming from the event loop, a
// one-shot latch to await, and the race of a task against a limit that
// Clock::timeout is made of.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace detail {

// Resumes a suspended coroutine from the event loop of the calling thread,
// never from inside the signal emission that decided to resume it: the
// coroutine may then delete the objects that emitted, and re-entrancy of
// network replies (abort inside abort) cannot happen.
void resumeLater(std::coroutine_handle<> handle);

// An awaitable that completes once, when fire() is first called.
class Latch {
public:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        if (auto w = std::exchange(m_waiter, {}))
            resumeLater(w);
    }
    bool fired() const { return m_fired; }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            Latch &latch;
            bool await_ready() const noexcept { return latch.m_fired; }
            void await_suspend(std::coroutine_handle<> h) noexcept { latch.m_waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool m_fired = false;
    std::coroutine_handle<> m_waiter;
};

template <typename T>
struct RaceState {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool timedOut = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    void wake()
    {
        if (auto w = std::exchange(waiter, {}))
            resumeLater(w);
    }
};

// Holds a plain pointer: the awaiting coroutine owns the state for as long as
// it awaits. (g++ 12 destroys a temporary awaiter in a co_await expression
// twice, which over-released a shared_ptr held here and freed the state.)
template <typename T>
struct RaceAwaiter {
    RaceState<T> *state;
    bool await_ready() const noexcept { return state->finished || state->timedOut; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<void> raceRunner(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    if (state->timedOut)
        co_return;
    state->finished = true;
    state->wake();
}

} // namespace detail
