// The first and last code of the process: one instance per session, and the
// one command-line argument the program interprets.
#pragma once

#include "platform/storage.h"
#include "transfer/command_options.h"

namespace brellow {

inline constexpr char kInstanceMutexName[] = "BRELLOW_EXECUTE_MUTEX_";
inline constexpr char kWindowTitle[] = "Halvex Backup & Recovery";

// Copies the first argument that is not a switch (one beginning with '-' or
// '/') into g_szCommandArg; an argument longer than 259 characters keeps its
// first 259 (UTF-16 units, whole characters). argv[0] is the program and is
// skipped.
void CaptureCommandArg(int argc, const char* const* argv);

enum class InstanceGuard { First, AlreadyRunning, Failed };

// Creates the session's single-instance mutex. The first instance keeps it in
// *mutex until it ends; another instance gets AlreadyRunning and has already
// given its handle back.
InstanceGuard AcquireInstanceGuard(HANDLE* mutex, LPCSTR name = kInstanceMutexName);
void ReleaseInstanceGuard(HANDLE mutex);

}  // namespace brellow
