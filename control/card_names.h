// How the program's own messages name a card: by the system's own name where
// it has one (Linux: the device, or a virtual card's file), else in the
// words of Windows, its drive letter and disk number.
#pragma once

#include <string>

#include "control/operation_sequence.h"
#include "transfer/state.h"

namespace brellow {

// The card of an operation: "/dev/sdb"; else the path the user named, or
// "E: (Disk 1)" for a row of the window's list ("(Disk 1)" without a letter).
std::string CardNameText(const OperationRequest& request);

// The drive text of message 111 for a row of the window's list: "/dev/sdb";
// else the row's letter, or "Unkown" when it has none.
std::string DriveText(const DriveTableEntry& drive);

}  // namespace brellow
