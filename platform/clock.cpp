// Sleep and timeGetTime take their time from the installed clock.
#include <atomic>

#include "platform/threads.h"

namespace brellow {
namespace {
std::atomic<Clock*> g_activeClock{nullptr};

Clock& ActiveClock() {
    Clock* clock = g_activeClock.load();
    return clock != nullptr ? *clock : RealClock();
}
}  // namespace

void UseClock(Clock* clock) { g_activeClock.store(clock); }

void Sleep(DWORD milliseconds) { ActiveClock().Sleep(milliseconds); }

DWORD timeGetTime() { return ActiveClock().Now(); }

}  // namespace brellow
