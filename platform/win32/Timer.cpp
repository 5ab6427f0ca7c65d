// Window-message timers on Windows: each running Timer is a thread timer (SetTimer without a
// window) of the thread that enabled it, the thread that loaded the library. Its WM_TIMER
// messages are dispatched by whatever message loop that thread runs, the program's own loop
// included, and by ProcessMessages.
//
// Nothing is done with the window manager before a timer is first enabled: the engine creates
// its timer while the library is being loaded, when that would not be safe.
#include "platform/Timer.h"

#include <windows.h>

#include <mutex>

namespace platform {

// The running timers, in a list threaded through the timers themselves: no storage of its own,
// so there is nothing to destroy when the library is unloaded, whatever the order.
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
    }
    static Timer* Find(UINT_PTR id) {
        std::lock_guard<std::mutex> lock(Mutex());
        for (Timer* t = Head(); t; t = t->next_running_) {
            if (t->id_ == id) return t;
        }
        return nullptr;
    }
};

namespace {

int ticks_dispatched = 0;

// Runs inside DispatchMessage, that is inside the caller's message loop: no exception may leave.
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    Timer* timer = RunningTimers::Find(id);
    if (!timer) return;  // killed, with its message already taken from the queue
    ++ticks_dispatched;
    if (!timer->OnTimer) return;
    try {
        Timer::Handler handler = timer->OnTimer;  // a copy: the handler may replace itself
        handler(*timer);
    } catch (...) {
    }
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

// Kills the window timer and, if the timer is to run, sets a new one, so that its interval starts
// afresh. KillTimer also takes the timer's pending WM_TIMER from the queue.
void Timer::Update() {
    if (id_ != 0) {
        KillTimer(nullptr, id_);
        RunningTimers::Remove(this);
        id_ = 0;
    }
    if (!enabled_ || interval_ms_ == 0) return;
    const UINT_PTR id = SetTimer(nullptr, 0, interval_ms_, TimerProc);
    if (id == 0) return;  // no timer to be had: the timer stays silent
    id_ = id;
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
    return ticks_dispatched - before;
}

}  // namespace platform
