// Command-line runs guard the card they use rather than the session, so a
// script can work on several cards at once while two runs never meet on one.
#pragma once

#include <string>

#include "app/startup.h"

namespace brellow {

// The guard's name for a card known by `identity` (GetDeviceIdentity): in the
// "Global\" namespace, so runs from other sessions of the user meet too; the
// identity's letters and digits kept for whoever looks, everything else an
// underscore, and a hash of the whole identity so that no two cards share it.
std::string CardGuardName(const std::string& identity);

// Takes the guard of the card at devicePath. AlreadyRunning: another run of
// the program holds it.
InstanceGuard AcquireCardGuard(const std::string& devicePath, HANDLE* guard);

}  // namespace brellow
