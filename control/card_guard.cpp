#include "control/card_guard.h"

#include <cstdio>

#include "platform/threads.h"

namespace brellow {
namespace {

// FNV-1a: stable across builds and platforms.
unsigned HashOf(const std::string& text) {
    unsigned hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

}  // namespace

std::string CardGuardName(const std::string& identity) {
    // Windows object names take no backslash after the namespace, and the
    // whole name stays well inside MAX_PATH.
    constexpr std::size_t kKeptCharacters = 120;
    std::string kept;
    for (unsigned char c : identity) {
        if (kept.size() == kKeptCharacters) break;
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        kept += plain ? static_cast<char>(c) : '_';
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", HashOf(identity));
    return "Global\\BRELLOW_CARD_" + kept + "_" + hash;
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
    // handle removes it and lets a new holder in.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

InstanceGuard AcquireCardGuard(const std::string& devicePath, HANDLE* guard) {
    std::string name = CardGuardName(GetDeviceIdentity(devicePath.c_str()));
    return AcquireInstanceGuard(guard, name.c_str());
}

}  // namespace brellow
