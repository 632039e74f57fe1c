#pragma once

// Waiting for the program without fixed sleeps: the event loop runs until a
// condition holds, with a cap so a fault fails the test instead of hanging it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <memory>

namespace test_loop {

// Processes events until `done` holds or `capMs` have passed; returns
// whether `done` held.
inline bool spinUntil(const std::function<bool()>& done, int capMs = 10000) {
    QDeadlineTimer deadline(capMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// For a test that runs inside the program's own event loop: checks
// `condition` every few milliseconds and calls `then(true)` once it holds,
// or `then(false)` after `capMs`.
inline void whenTrue(const std::function<bool()>& condition, const std::function<void(bool)>& then,
                     int capMs = 10000) {
    auto* poll = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(capMs);
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, condition, then] {
        const bool held = condition();
        if (!held && !deadline->hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        then(held);
    });
    poll->start(5);
}

} // namespace test_loop
