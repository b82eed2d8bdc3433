// Threads, events, mutexes and the clock over the real kernel objects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/storage.h"
#include "platform/threads.h"
#include "tests/win32/test_names.h"

namespace brellow {
namespace {

// Passed by pointer to the worker, so it must outlive the thread. waitResult and lastError are
// plain fields: read them only after a wait on the thread's handle has succeeded. Their 0xDEAD
// start values match none of the results the tests expect, so a worker that never got that far
// shows up.
struct Job {
    HANDLE go = nullptr;      // the worker waits for this
    HANDLE object = nullptr;  // what the worker probes
    DWORD waitResult = 0xDEADu;
    DWORD lastError = 0xDEADu;
    std::atomic<int> ran{0};
};

DWORD WaitForGoThenProbe(void* raw) {
    auto* job = static_cast<Job*>(raw);
    if (WaitForSingleObject(job->go, INFINITE) != WAIT_OBJECT_0) return 1;
    // The zero timeout keeps the probe from blocking; with no object the result is 0, the same
    // value as WAIT_OBJECT_0. A probe that gets a mutex makes this thread its owner, and nothing
    // here releases it.
    job->waitResult = job->object != nullptr ? WaitForSingleObject(job->object, 0) : 0;
    SetLastError(ERROR_BUSY);  // the caller's last error must not see this
    job->lastError = GetLastError();
    job->ran.fetch_add(1);
    return 42;
}

// Returns the handle even when it is null, after recording the failure: ASSERT_ macros need a
// function returning void, so a check that must stop the test belongs in the caller. The caller
// also closes the handle.
HANDLE Start(Job& job) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGoThenProbe, &job, 0, &id);
    EXPECT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    return thread;
}

TEST(Win32Threads, ThreadRunsAndSignalsItsHandleWhenDone) {
    Job job;
    job.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(job.go, nullptr);
    // Baseline for the check after the worker has ended: finding ERROR_BUSY there would mean the
    // worker's value had reached this thread.
    SetLastError(ERROR_SUCCESS);
    HANDLE thread = Start(job);
    ASSERT_NE(thread, nullptr);

    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);  // held by the event
    ASSERT_TRUE(SetEvent(job.go));
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.ran.load(), 1);
    EXPECT_EQ(job.lastError, ERROR_BUSY);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // each thread has its own
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(job.go));
}

TEST(Win32Threads, ManualAndAutoResetEvents) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The second argument, FALSE, makes it auto-reset and the third, TRUE, creates it signalled,
    // so the first wait on it succeeds with no SetEvent.
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // one wait consumed it

    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(Win32Threads, NamedEventIsSharedByName) {
    std::string name = TestName("event");
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    // An existing name is no failure: the handle is valid, and only the last error tells opening
    // from creating, so it has to be read before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(SetEvent(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Win32Threads, NamedMutexReportsAnExistingOne) {
    std::string name = TestName("mutex");
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(first);

    // Once every handle is closed the name is free again.
    HANDLE fresh = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(fresh);
}

TEST(Win32Threads, OwnedMutexExcludesOtherThreadsUntilReleased) {
    Job job;
    // Auto-reset, so the first worker's wait uses up the signal and the second worker is held
    // again until its own SetEvent.
    job.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Created already owned by this thread, with a count of one, so a single ReleaseMutex frees
    // it.
    job.object = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(job.object, nullptr);

    HANDLE thread = Start(job);
    ASSERT_TRUE(SetEvent(job.go));
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.waitResult, WAIT_TIMEOUT);
    CloseHandle(thread);

    ASSERT_TRUE(ReleaseMutex(job.object));
    EXPECT_FALSE(ReleaseMutex(job.object));  // no longer ours
    thread = Start(job);
    ASSERT_TRUE(SetEvent(job.go));
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The worker ended while owning it; we still get it.
    EXPECT_EQ(job.waitResult, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(job.object, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(job.object);
    CloseHandle(job.go);
}

TEST(Win32Threads, WrongKindsOfHandleAreRefused) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::string path = TestName("file") + ".tmp";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // Each call returns true if the function accepted the handle. The lambdas capture nothing,
    // which lets them convert to a plain function pointer; the handles arrive as arguments
    // instead.
    const struct {
        const char* what;
        bool (*call)(HANDLE event, HANDLE mutex, HANDLE file);
    } cases[] = {
        {"SetEvent(mutex)", [](HANDLE, HANDLE m, HANDLE) { return SetEvent(m) != FALSE; }},
        {"ResetEvent(file)", [](HANDLE, HANDLE, HANDLE f) { return ResetEvent(f) != FALSE; }},
        {"ReleaseMutex(event)", [](HANDLE e, HANDLE, HANDLE) { return ReleaseMutex(e) != FALSE; }},
        {"SetEvent(nullptr)", [](HANDLE, HANDLE, HANDLE) { return SetEvent(nullptr) != FALSE; }},
        {"Wait(file)",
         [](HANDLE, HANDLE, HANDLE f) { return WaitForSingleObject(f, 0) != WAIT_FAILED; }},
        {"Wait(invalid)",
         [](HANDLE, HANDLE, HANDLE) {
             return WaitForSingleObject(INVALID_HANDLE_VALUE, 0) != WAIT_FAILED;
         }},
    };
    for (const auto& c : cases) {
        // Every case expects the same error, so without this reset a value left by the previous
        // case could pass for the next one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call(event, mutex, file)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
    }

    // The file was opened with share mode 0, so it has to be closed before DeleteFileA can remove
    // it.
    CloseHandle(file);
    DeleteFileA(path.c_str());
    CloseHandle(mutex);
    CloseHandle(event);
}

TEST(Win32Clock, RealClockAdvances) {
    UseClock(nullptr);
    DWORD before = timeGetTime();
    DWORD after = before;
    // Sleep until the clock moves; a stuck clock fails after many tries.
    for (int tries = 0; tries < 1000 && after == before; ++tries) {
        Sleep(5);
        after = timeGetTime();
    }
    // Tests for difference, not order, because the 32-bit count wraps: 0xFFFFFFFE before and 3
    // after is still an advance.
    EXPECT_NE(after, before);
}

}  // namespace
}  // namespace brellow
