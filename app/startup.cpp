#include "app/startup.h"

#include <cstring>

#include "platform/threads.h"
#include "transfer/state.h"

namespace brellow {

void CaptureCommandArg(int argc, const char* const* argv) {
    std::memset(g_szCommandArg, 0, sizeof g_szCommandArg);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' || argument[0] == '/') continue;
        CopyPathText(g_szCommandArg, argument);
        return;
    }
}

InstanceGuard AcquireInstanceGuard(HANDLE* mutex, LPCSTR name) {
    *mutex = CreateMutexA(nullptr, FALSE, name);
    if (*mutex == nullptr) return InstanceGuard::Failed;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ReleaseInstanceGuard(*mutex);
        *mutex = nullptr;
        return InstanceGuard::AlreadyRunning;
    }
    return InstanceGuard::First;
}

void ReleaseInstanceGuard(HANDLE mutex) {
    // The mutex is never owned, so the release does nothing; closing the last
    // handle removes it and lets a new instance start.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace brellow
