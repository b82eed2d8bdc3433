// Opens the named session mutex from a second process and reports what it
// saw: 0 created, 1 already held elsewhere, 2 other error, 3 no handle.
#include "platform/storage.h"
#include "platform/threads.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    brellow::HANDLE mutex = brellow::CreateMutexA(nullptr, brellow::FALSE, argv[1]);
    if (mutex == nullptr) return 3;
    const brellow::DWORD error = brellow::GetLastError();
    brellow::CloseHandle(mutex);
    if (error == brellow::ERROR_ALREADY_EXISTS) return 1;
    return error == brellow::ERROR_SUCCESS ? 0 : 2;
}
