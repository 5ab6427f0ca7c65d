// Window-message timers on Windows: each running Timer is a thread timer (SetTimer without a
// window) of the thread that enabled it, the thread that loaded the library. Its WM_TIMER
// messages are dispatched by whatever message loop that thread runs, the program's own loop
// included, and by ProcessMessages. While a test has set a message clock, running timers keep to
// that clock instead and tick in ProcessMessages, after the window messages.
//
// Nothing is done with the window manager before a timer is first enabled: the engine creates
// its timer while the library is being loaded, when that would not be safe.
#include "Timer.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

int ticks_dispatched = 0;

std::mutex clock_mutex;
MessageClock& Clock() {
    static MessageClock clock;
    return clock;
}
bool clock_set = false;  // read without the clock itself, which may be gone at unload
bool HasClock() {
    std::lock_guard<std::mutex> lock(clock_mutex);
    return clock_set;
}
std::chrono::milliseconds ClockNow() {
    MessageClock clock;
    {
        std::lock_guard<std::mutex> lock(clock_mutex);
        clock = Clock();
    }
    return clock ? clock() : std::chrono::milliseconds(0);
}

// Runs the handler; inside DispatchMessage, that is inside the caller's message loop, no
// exception may leave.
void Tick(Timer& timer) {
    ++ticks_dispatched;
    if (!timer.OnTimer) return;
    try {
        Timer::Handler handler = timer.OnTimer;  // a copy: the handler may replace itself
        handler(timer);
    } catch (...) {
    }
}

}  // namespace

// The running timers, in a list threaded through the timers themselves: nothing to destroy when
// the library is unloaded, whatever the order of the static objects.
struct RunningTimers {
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static Timer*& Head() {
        static Timer* head = nullptr;
        return head;
    }
    static void Add(Timer* timer) {
        std::lock_guard<std::mutex> lock(Mutex());
        timer->next_running_ = Head();
        Head() = timer;
        timer->running_ = true;
    }
    static void Remove(Timer* timer) {
        std::lock_guard<std::mutex> lock(Mutex());
        for (Timer** link = &Head(); *link; link = &(*link)->next_running_) {
            if (*link == timer) {
                *link = timer->next_running_;
                break;
            }
        }
        timer->next_running_ = nullptr;
        timer->running_ = false;
    }
    static bool Contains(const Timer* timer) {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const Timer* t = Head(); t; t = t->next_running_) {
            if (t == timer) return true;
        }
        return false;
    }
    static Timer* WithWindowTimer(UINT_PTR id) {
        std::lock_guard<std::mutex> lock(Mutex());
        for (Timer* t = Head(); t; t = t->next_running_) {
            if (t->id_ == id) return t;
        }
        return nullptr;
    }
    static std::vector<Timer*> Snapshot() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<Timer*> all;
        for (Timer* t = Head(); t; t = t->next_running_) all.push_back(t);
        std::reverse(all.begin(), all.end());  // in the order they were started
        return all;
    }
    // On the message clock: every running timer whose interval has run out ticks once.
    static void TickDue() {
        for (Timer* timer : Snapshot()) {
            // A handler may have stopped or destroyed any timer of the snapshot.
            if (!Contains(timer) || timer->id_ != 0) continue;
            const auto now = ClockNow();
            if (now < timer->due_) continue;
            timer->due_ = now + std::chrono::milliseconds(timer->interval_ms_);
            Tick(*timer);
        }
    }
    static void RestartAll() {
        for (Timer* timer : Snapshot()) timer->Update();
    }
};

namespace {

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer killed with its message already taken from the queue is no longer found.
    if (Timer* timer = RunningTimers::WithWindowTimer(id)) Tick(*timer);
}

}  // namespace


Timer::Timer() = default;

Timer::~Timer() {
    enabled_ = false;
    Update();
}

void Timer::SetInterval(std::uint32_t milliseconds) {
    interval_ms_ = milliseconds;
    Update();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Update();
}

// Stops the timer and, if it is to run, starts it again, so that its interval starts afresh.
// KillTimer also takes the timer's pending WM_TIMER from the queue.
void Timer::Update() {
    if (id_ != 0) KillTimer(nullptr, id_);
    id_ = 0;
    if (running_) RunningTimers::Remove(this);
    if (!enabled_ || interval_ms_ == 0) return;
    if (HasClock()) {
        due_ = ClockNow() + std::chrono::milliseconds(interval_ms_);
    } else {
        id_ = SetTimer(nullptr, 0, interval_ms_, TimerProc);
        if (id_ == 0) return;  // no window timer to be had: the timer stays silent
    }
    RunningTimers::Add(this);
}

int ProcessMessages() {
    const int before = ticks_dispatched;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));  // the program's own loop is to see it
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (HasClock()) RunningTimers::TickDue();
    return ticks_dispatched - before;
}

void SetMessageClock(MessageClock clock) {
    {
        std::lock_guard<std::mutex> lock(clock_mutex);
        clock_set = bool(clock);
        Clock() = std::move(clock);
    }
    // The running timers change over to the new time base.
    RunningTimers::RestartAll();
}

}  // namespace platform
