// How the command line words a refusal of the operation sequence: the window's
// texts where they say enough, its own where they name the image, the card
// or the size argument the user gave.
#pragma once

#include <string>

#include "control/operation_sequence.h"

namespace brellow {

// "1024 bytes".
std::string Bytes(ULONGLONG value);

// "its SHA-256 is <file's>, but <source> gives <expected>.", for an image
// file whose sum is not the one expected of it.
std::string ChecksumMismatchLine();

// The text for a refusal; `policySize` is the size a size refusal names.
std::string CliRefusalText(OperationError error, const OperationRequest& request,
                           ULONGLONG policySize);

}  // namespace brellow
