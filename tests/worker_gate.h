// Holds a worker in its next sleep, that is right after a pass, until the
// gate is opened. Sleeps on the thread that installed it (the user
// interface's) are never held.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sim/virtual_card.h"

namespace brellow::testing {

class WorkerGate {
public:
    void Install(sim::ManualClock& clock) {
        const std::thread::id ui = std::this_thread::get_id();
        clock.OnSleep([this, ui](DWORD) {
            if (std::this_thread::get_id() == ui) return;
            std::unique_lock lock(mutex_);
            held_ = !open_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
    }
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

}  // namespace brellow::testing
