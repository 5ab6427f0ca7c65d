// The window-message timer and the message pump of the thread that created it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class MessageQueue;

// A timer whose ticks are queued on the thread that created it and run only when that thread
// pumps its messages (ProcessMessages; on Windows also any message loop of that thread). Like a
// window-message timer, a timer that fell behind delivers one tick per pump, not one per missed
// interval. On Windows it is one: a thread timer of the thread that enables it.
class Timer {
public:
    using Handler = std::function<void(Timer& sender)>;

    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::uint32_t Interval() const { return interval_ms_; }
    // A new interval restarts an enabled timer. 0 stops its ticks, as it does for a window timer.
    void SetInterval(std::uint32_t milliseconds);

    bool Enabled() const { return enabled_; }
    // Enabling starts the interval afresh; enabling an enabled timer changes nothing.
    void SetEnabled(bool enabled);

    Handler OnTimer;

private:
    std::uint32_t interval_ms_ = 1000;
    bool enabled_ = false;
    std::chrono::milliseconds due_{0};
#if defined(_WIN32)
    // While the timer runs (enabled, interval not 0) it is in the list of running timers, and a
    // window timer of the calling thread unless a message clock is set.
    friend struct RunningTimers;
    void Update();
    std::uintptr_t id_ = 0;
    bool running_ = false;
    Timer* next_running_ = nullptr;
#else
    friend class MessageQueue;
    std::shared_ptr<MessageQueue> queue_;
#endif
};

// Dispatches the calling thread's pending messages: every enabled timer of this thread whose
// interval has run out ticks once. Returns the number of ticks dispatched. On Windows these are
// the thread's window messages, all of them, as the program's own message loop would dispatch
// them; a quit message stops the pump and is posted again for that loop.
int ProcessMessages();

// The time base of the message queues, in milliseconds. Tests replace it to step time by hand;
// an empty function restores the steady clock. On Windows, while a clock is set, timers keep to
// it instead of the window manager's time and tick only in ProcessMessages.
using MessageClock = std::function<std::chrono::milliseconds()>;
void SetMessageClock(MessageClock clock);

}  // namespace platform
