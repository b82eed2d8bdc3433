// The first and last code of the process: one instance per session, and the
// one command-line argument the program interprets.
#pragma once

#include "control/card_guard.h"
#include "platform/storage.h"
#include "transfer/command_options.h"

namespace brellow {

inline constexpr char kWindowTitle[] = "Halvex Backup & Recovery";

// Copies the first argument that is not a switch (one beginning with '-' or
// '/') into g_szCommandArg; an argument longer than 259 characters keeps its
// first 259 (UTF-16 units, whole characters). argv[0] is the program and is
// skipped.
void CaptureCommandArg(int argc, const char* const* argv);

}  // namespace brellow
