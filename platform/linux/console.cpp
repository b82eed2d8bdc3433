#include <unistd.h>

#include "platform/console.h"

namespace brellow {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void UseParentConsole() {}

}  // namespace brellow
