#include <unistd.h>

#include "platform/console.h"

namespace brellow {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void UseParentConsole() {}

// A terminal takes UTF-8 as it is.
void WriteTo(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace brellow
