// Named guards across the sessions of the machine: the window's one per
// session, and one per card that every operation takes, whichever face runs
// it, so runs on different cards go on at once while two never meet on one.
#pragma once

#include <string>

#include "platform/storage.h"

namespace brellow {

inline constexpr char kInstanceMutexName[] = "BRELLOW_EXECUTE_MUTEX_";

enum class InstanceGuard { First, AlreadyRunning, Failed };

// Creates the named mutex. The first holder keeps it in *mutex until it
// ends; another gets AlreadyRunning and has already given its handle back.
InstanceGuard AcquireInstanceGuard(HANDLE* mutex, LPCSTR name = kInstanceMutexName);
void ReleaseInstanceGuard(HANDLE mutex);

// The guard's name for a card known by `identity` (GetDeviceIdentity): in the
// "Global\" namespace, so runs from other sessions of the user meet too; the
// identity's letters and digits kept for whoever looks, everything else an
// underscore, and a hash of the whole identity so that no two cards share it.
std::string CardGuardName(const std::string& identity);

// Takes the guard of the card at devicePath. AlreadyRunning: another run of
// the program holds it.
InstanceGuard AcquireCardGuard(const std::string& devicePath, HANDLE* guard);

}  // namespace brellow
