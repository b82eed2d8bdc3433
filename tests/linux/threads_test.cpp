// Threads, events, the session mutex and the real clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/storage.h"
#include "platform/threads.h"

namespace brellow {
namespace {

// The last error expected when a thread releases a mutex it does not own.
constexpr DWORD kErrorNotOwner = 288;

// Each row takes an event through one signal and two waits. A manual-reset event stays set, so the
// second wait succeeds too; an auto-reset event is used up by the first wait, so the second times
// out.
TEST(Events, ManualAndAutoResetSemantics) {
    struct Case {
        BOOL manual;
        BOOL initial;
        DWORD afterFirstWait;  // the second wait after one signal
    };
    const Case cases[] = {
        {TRUE, FALSE, WAIT_OBJECT_0},
        {FALSE, FALSE, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE event = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(event, nullptr);
        // An event that starts unset must time out both when polled and when given a real 10 ms
        // wait. One that starts set skips this, as its initial state already serves as the signal.
        if (!c.initial) {
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
            ASSERT_TRUE(SetEvent(event));
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.afterFirstWait);
        // By now an auto-reset event is already unset, and resetting it must still succeed.
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST(Events, NamedEventsAreSharedWithinTheProcess) {
    // The process id keeps runs at the same time from sharing a name.
    const std::string name = "brellow-test-event-" + std::to_string(getpid());
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // This asks for an auto-reset event that starts set, but the name exists, so the call opens
    // the first event and both arguments are ignored.
    HANDLE second = CreateEventA(nullptr, FALSE, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, (name + "-other").c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);  // the first one's state
    ASSERT_TRUE(SetEvent(first));
    // A signal given through one handle is seen through the other, while the event with a
    // different name stays unset.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(other);

    HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the last handle took the name with it
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

// Shared between a test and its thread, and kept on the test's stack, so the test has to see the
// thread through before it returns. The flag is atomic because one thread writes it while the
// other may read it. A null finished means that the test waits on the thread handle instead.
struct Gate {
    HANDLE go;
    HANDLE finished;
    std::atomic<bool> ran{false};
};

DWORD WaitForGo(void* parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->go, INFINITE);
    // The flag is set before the event, so whoever wakes on finished is sure to read true.
    gate->ran = true;
    if (gate->finished != nullptr) SetEvent(gate->finished);
    return 0;
}

TEST(Threads, WaitingOnAThreadWaitsForItsEnd) {
    Gate gate{CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGo, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_GT(id, 0u);
    // The closed gate keeps the thread from ending, so this timeout does not depend on how fast
    // the thread starts.
    EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);  // held at the gate
    EXPECT_FALSE(gate.ran);
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.ran);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    CloseHandle(thread);
    CloseHandle(gate.go);
}

// Closing the handle must neither stop the thread nor disturb it. With no handle left to wait on,
// the finished event shows that it got through the gate.
TEST(Threads, ClosingTheHandleOfARunningThreadIsSafe) {
    Gate gate{CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    DWORD firstId = 0, secondId = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGo, &gate, 0, &firstId);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(gate.finished, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.ran);

    // The go event is manual-reset and still set, so this thread passes the gate at once.
    HANDLE another = CreateThread(nullptr, 0, WaitForGo, &gate, 0, &secondId);
    ASSERT_NE(another, nullptr);
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(WaitForSingleObject(another, INFINITE), WAIT_OBJECT_0);
    CloseHandle(another);
    CloseHandle(gate.go);
    CloseHandle(gate.finished);
}

// Null, the invalid handle value and an open file must all fail at once with an invalid handle
// error, not time out or count as signalled. The file is a valid handle of the wrong kind, so it
// is also tried with SetEvent and ReleaseMutex.
TEST(Waits, OnlyWaitableHandlesCanBeWaitedOn) {
    HANDLE file = CreateFileA("/proc/self/stat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, file}) {
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(SetEvent(file));
    EXPECT_FALSE(ReleaseMutex(file));
    CloseHandle(file);
}

// What a second process sees when it opens the mutex: 0 created, 1 held.
int ProbeFromAnotherProcess(const std::string& name) {
    // The shell gets the name in single quotes, so a name must not contain one. A probe that did
    // not exit normally gives -1, which matches none of its own exit codes.
    const int status = std::system((std::string(BRELLOW_MUTEX_PROBE) + " '" + name + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The name lives as long as some handle to it is open, not just the one that created it. The probe
// runs after each step because the guard has to work between processes as well as inside one.
TEST(SessionMutex, SecondInstanceSeesTheFirstUntilItsLastHandleCloses) {
    const std::string name = "brellow-test-instance-" + std::to_string(getpid());
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(ProbeFromAnotherProcess(name), 1);

    HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(first);
    EXPECT_EQ(ProbeFromAnotherProcess(name), 1);  // the second handle still holds it
    CloseHandle(second);
    EXPECT_EQ(ProbeFromAnotherProcess(name), 0);

    // The last probe created the mutex itself and closed it before exiting, so the name is free
    // again here.
    HANDLE again = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST(SessionMutex, LongNamesStillGuard) {
    // The process id comes after 200 equal characters, so it sets runs apart only if the end of
    // the name counts too.
    const std::string name = std::string(200, 'n') + std::to_string(getpid());
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(ProbeFromAnotherProcess(name), 1);
    CloseHandle(first);
}

TEST(SessionMutex, ReleaseNeedsOwnership) {
    const std::string name = "brellow-test-owner-" + std::to_string(getpid());
    HANDLE unowned = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_FALSE(ReleaseMutex(unowned));
    EXPECT_EQ(GetLastError(), kErrorNotOwner);
    CloseHandle(unowned);

    // TRUE makes the creating thread the owner from the start. The first release gives that up, so
    // the second one fails.
    HANDLE owned = CreateMutexA(nullptr, TRUE, name.c_str());
    EXPECT_TRUE(ReleaseMutex(owned));
    EXPECT_FALSE(ReleaseMutex(owned));
    EXPECT_EQ(GetLastError(), kErrorNotOwner);
    // A successful wait takes ownership again, which is why the release after it succeeds.
    EXPECT_EQ(WaitForSingleObject(owned, 0), WAIT_OBJECT_0);  // now this thread owns it
    EXPECT_TRUE(ReleaseMutex(owned));
    CloseHandle(owned);
}

// Whole seconds become milliseconds and the nanoseconds are rounded down: 12 s and 345678901 ns
// give 12345.
unsigned long long MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000u + now.tv_nsec / 1000000u;
}

TEST(RealClock, ReadsTheMonotonicClockInMilliseconds) {
    // The reading under test must fall between two direct ones, each cut to its low 32 bits. If
    // before is 0xFFFFFFFE, now 1 and after 3, the differences are 3 and 5 and the check still
    // holds.
    const DWORD before = static_cast<DWORD>(MonotonicMilliseconds());
    const DWORD now = RealClock().Now();
    const DWORD after = static_cast<DWORD>(MonotonicMilliseconds());
    // Differences in 32 bits, so a wrap between the readings does no harm.
    EXPECT_LE(static_cast<DWORD>(now - before), static_cast<DWORD>(after - before));
}

}  // namespace
}  // namespace brellow
