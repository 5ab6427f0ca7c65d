// Window-message timers on a per-thread queue, dispatched by ProcessMessages.
#include "Timer.h"

#include <algorithm>
#include <map>
#include <thread>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::mutex clock_mutex;
std::mutex queues_mutex;

std::map<std::thread::id, std::weak_ptr<MessageQueue>>& Queues() {
    static std::map<std::thread::id, std::weak_ptr<MessageQueue>> queues;
    return queues;
}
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
    // The queue of the calling thread, made when the thread's first timer is. It lives as long
    // as a timer of the thread does. (A thread_local queue would keep the library loaded after
    // it is unloaded, so the queues are kept in a table instead.)
    static std::shared_ptr<MessageQueue> OfThisThread(bool create) {
        std::lock_guard<std::mutex> lock(queues_mutex);
        std::weak_ptr<MessageQueue>& slot = Queues()[std::this_thread::get_id()];
        std::shared_ptr<MessageQueue> queue = slot.lock();
        if (!queue && create) {
            queue = std::make_shared<MessageQueue>();
            slot = queue;
        }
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

Timer::Timer() : queue_(MessageQueue::OfThisThread(true)) { queue_->Add(this); }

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

int ProcessMessages() {
    const std::shared_ptr<MessageQueue> queue = MessageQueue::OfThisThread(false);
    return queue ? queue->Dispatch() : 0;
}

void SetMessageClock(MessageClock clock) {
    std::lock_guard<std::mutex> lock(clock_mutex);
    Clock() = std::move(clock);
}

}  // namespace platform
