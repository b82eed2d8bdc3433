// --info: what the program knows of an image file, without touching a card.
#pragma once

#include "app/cli.h"

namespace brellow {

// Prints the image's format, its length, the checksums beside it and the card
// layouts it fits; exit 0 for a usable image, 1 for a damaged one, 3 for one
// this build cannot read (or no file at all), 4 when the check was stopped.
int RunInfo(const CliOptions& options);

}  // namespace brellow
