// Window-message timers on a per-thread queue, dispatched by ProcessMessages.
#include "platform/Timer.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::mutex clock_mutex;
MessageClock& Clock() {
    static MessageClock clock;
    return clock;
}

std::chrono::milliseconds Now() {
    MessageClock clock;
    {
        std::lock_guard<std::mutex> lock(clock_mutex);
        clock = Clock();
    }
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

class MessageQueue {
public:
    static std::shared_ptr<MessageQueue> OfThisThread() {
        thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
        return queue;
    }

    void Add(Timer* timer) {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push_back(timer);
    }
    void Remove(Timer* timer) {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
    }
    bool Contains(Timer* timer) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(timers_.begin(), timers_.end(), timer) != timers_.end();
    }

    int Dispatch() {
        std::vector<Timer*> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = timers_;
        }
        int ticks = 0;
        for (Timer* timer : snapshot) {
            // A handler may have disabled or destroyed any timer of the snapshot.
            if (!Contains(timer) || !timer->enabled_ || timer->interval_ms_ == 0) continue;
            const auto now = Now();
            if (now < timer->due_) continue;
            timer->due_ = now + std::chrono::milliseconds(timer->interval_ms_);
            ++ticks;
            if (timer->OnTimer) {
                Timer::Handler handler = timer->OnTimer;
                handler(*timer);
            }
        }
        return ticks;
    }

private:
    std::mutex mutex_;
    std::vector<Timer*> timers_;
};

Timer::Timer() : queue_(MessageQueue::OfThisThread()) { queue_->Add(this); }

Timer::~Timer() { queue_->Remove(this); }

void Timer::SetInterval(std::uint32_t milliseconds) {
    interval_ms_ = milliseconds;
    if (enabled_) due_ = Now() + std::chrono::milliseconds(interval_ms_);
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) due_ = Now() + std::chrono::milliseconds(interval_ms_);
}

int ProcessMessages() { return MessageQueue::OfThisThread()->Dispatch(); }

void SetMessageClock(MessageClock clock) {
    std::lock_guard<std::mutex> lock(clock_mutex);
    Clock() = std::move(clock);
}

}  // namespace platform
