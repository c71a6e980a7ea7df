#pragma once

// A one-shot outcome that coroutines wait for: done, or failed with an error.
// Shared between the object that decides it and the coroutines waiting, so a
// waiter never touches the object after it resumes: an owner that goes away
// fails its completions first.

#include "core/clock.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace media {

class Completion {
public:
    bool isDone() const { return m_done; }
    bool hasFailed() const { return m_done && m_error; }

    void succeed() { finish(nullptr); }
    void fail(std::exception_ptr error) { finish(error ? error : std::make_exception_ptr(std::runtime_error("failed"))); }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            Completion &c;
            bool await_ready() const noexcept { return c.m_done; }
            void await_suspend(std::coroutine_handle<> h) { c.m_waiters.push_back(h); }
            void await_resume() const
            {
                if (c.m_error)
                    std::rethrow_exception(c.m_error);
            }
        };
        return Awaiter{*this};
    }

private:
    void finish(std::exception_ptr error)
    {
        if (m_done)
            return;
        m_done = true;
        m_error = error;
        for (auto h : std::exchange(m_waiters, {}))
            ::detail::resumeLater(h);
    }

    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};
using CompletionPtr = std::shared_ptr<Completion>;

// Waits for c; the coroutine keeps c alive while it waits.
inline QCoro::Task<void> wait(CompletionPtr c) { co_await *c; }

} // namespace media
