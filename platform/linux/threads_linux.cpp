// Threads, events, waits and the real clock on POSIX threads.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/errors.h"
#include "platform/linux/wait_util.h"
#include "platform/threads.h"

namespace brellow {
namespace {

// The Windows build reserves 4 MiB for every thread; the system's threads
// are sized for that.
constexpr std::size_t kMinimumStack = 4u << 20;
// CreateThread refuses this flag with ERROR_INVALID_PARAMETER, since a thread here runs as soon as
// it is made.
constexpr DWORD kCreateSuspended = 0x4;

// What a thread leaves behind for its waiters. done changes once, from false to true, under the
// lock, so a wait that comes after the end succeeds at once, however often it is repeated.
struct ThreadState {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

// The handle shares the state with the running thread, so closing the
// handle of a thread that still runs is safe.
class ThreadObject final : public KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
    bool Waitable() const override { return true; }
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> hold(state_->lock);
        return native::WaitFor(state_->finished, hold, milliseconds, [&] { return state_->done; })
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }

private:
    std::shared_ptr<ThreadState> state_;
};

// Carries everything through pthread_create's single pointer. It lives on the heap because
// CreateThread may have returned before the new thread reads it.
struct ThreadStart {
    std::shared_ptr<ThreadState> state;
    LPTHREAD_START_ROUTINE start;
    void* parameter;
};

void* RunThread(void* argument) {
    // The running thread owns the job from here. CreateThread deletes it only when pthread_create
    // failed, in which case this function never ran.
    std::unique_ptr<ThreadStart> job(static_cast<ThreadStart*>(argument));
    job->start(job->parameter);
    {
        // Without the lock, a waiter could see done as false, miss the notification and then sleep
        // for good.
        std::lock_guard<std::mutex> hold(job->state->lock);
        job->state->done = true;
    }
    // The job still holds its reference to the state, so the condition variable exists here even
    // if the handle was closed in the meantime.
    job->state->finished.notify_all();
    return nullptr;
}

// Nobody joins these threads: their end is told through ThreadState, and a detached thread's
// resources are freed by the system.
bool StartDetached(ThreadStart* job, std::size_t stackSize) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A request of 0 or 1 MiB becomes 4 MiB, and one of 8 MiB stays as it is.
    pthread_attr_setstacksize(&attributes, std::max(stackSize, kMinimumStack));
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, RunThread, job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error code and does not put it in errno.
    if (error != 0) native::FailErrno(error);
    return error == 0;
}

struct EventState {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};

// Opening a named event twice gives two of these objects over one EventState, so setting either
// handle wakes waits on the other.
class EventObject final : public KernelObject {
public:
    explicit EventObject(std::shared_ptr<EventState> state) : state_(std::move(state)) {}
    bool Waitable() const override { return true; }
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> hold(state_->lock);
        // WaitFor comes back with the lock held, so seeing the signal and clearing it below are
        // one step, and two waiters cannot both take the same signal.
        if (!native::WaitFor(state_->changed, hold, milliseconds,
                             [&] { return state_->signalled; })) {
            return WAIT_TIMEOUT;
        }
        if (!state_->manualReset) state_->signalled = false;  // one waiter takes it
        return WAIT_OBJECT_0;
    }
    void Set(bool signalled) {
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            state_->signalled = signalled;
        }
        // Every waiter wakes, even for an auto-reset event. The first to get the lock clears the
        // signal; the others find it false and wait on for the rest of their time.
        if (signalled) state_->changed.notify_all();
    }

private:
    std::shared_ptr<EventState> state_;
};

// Named events of this process; an entry lives as long as one of its handles.
std::mutex g_eventNamesLock;
std::map<std::string, std::weak_ptr<EventState>> g_eventNames;

std::shared_ptr<EventState> NewEvent(BOOL manualReset, BOOL initialState) {
    auto state = std::make_shared<EventState>();
    state->manualReset = manualReset != FALSE;
    state->signalled = initialState != FALSE;
    return state;
}

std::shared_ptr<EventState> NamedEvent(const std::string& name, BOOL manualReset,
                                       BOOL initialState) {
    // Lookup and insertion share one lock, so two threads that create the same name at once get
    // the same state.
    std::lock_guard<std::mutex> hold(g_eventNamesLock);
    // The map holds weak pointers, so a closed event leaves a dead entry until this sweep.
    std::erase_if(g_eventNames, [](const auto& entry) { return entry.second.expired(); });
    // For a new name, operator[] adds an empty entry whose lock() gives null. For a known one,
    // manualReset and initialState are ignored and the first creator's settings stay.
    if (auto existing = g_eventNames[name].lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return existing;
    }
    auto state = NewEvent(manualReset, initialState);
    g_eventNames[name] = state;
    return state;
}

EventObject* AsEvent(HANDLE handle) {
    // A null handle or another kind of object comes out of the cast as null. INVALID_HANDLE_VALUE
    // is a marker and not an object, so it must be sorted out before the cast.
    auto* event = handle != INVALID_HANDLE_VALUE ? dynamic_cast<EventObject*>(handle) : nullptr;
    if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

class MonotonicClock final : public Clock {
public:
    void Sleep(DWORD milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    DWORD Now() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // 5 s and 250000000 ns give 5250 ms.
        const auto ms = static_cast<unsigned long long>(now.tv_sec) * 1000u +
                        static_cast<unsigned long long>(now.tv_nsec) / 1000000u;
        return static_cast<DWORD>(ms);  // wraps like the Windows counter
    }
};

}  // namespace

HANDLE CreateThread(void* /*security*/, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* threadId) {
    static std::atomic<DWORD> nextId{1};
    if (start == nullptr || (flags & kCreateSuspended) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    auto* job = new ThreadStart{state, start, parameter};
    // Once the thread has started it may already have freed the job, so the job is touched again
    // only on failure.
    if (!StartDetached(job, stackSize)) {
        delete job;
        return nullptr;
    }
    // The id is a counter of this process, not the kernel's thread number, and is used up only
    // when a caller asks for one. It is written after the start, so the new routine cannot count
    // on finding it.
    if (threadId != nullptr) *threadId = nextId.fetch_add(1);
    return new ThreadObject(std::move(state));
}

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR name) {
    // Cleared first, so that an ERROR_ALREADY_EXISTS set by NamedEvent is what the caller finds.
    SetLastError(ERROR_SUCCESS);
    const bool named = name != nullptr && *name != '\0';
    return new EventObject(named ? NamedEvent(name, manualReset, initialState)
                                 : NewEvent(manualReset, initialState));
}

BOOL SetEvent(HANDLE event) {
    EventObject* object = AsEvent(event);
    if (object == nullptr) return FALSE;
    object->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    EventObject* object = AsEvent(event);
    if (object == nullptr) return FALSE;
    object->Set(false);
    return TRUE;
}

// Threads, events and mutexes all wait through KernelObject's Wait, so this function needs to know
// nothing of their kinds.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (object == nullptr || object == INVALID_HANDLE_VALUE || !object->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

Clock& RealClock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace brellow
