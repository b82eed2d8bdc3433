// The process's standard streams as the command line needs to know them.
#pragma once

namespace brellow {

// Whether standard error is a terminal (a console window on Windows), where a
// progress line can be rewritten in place; a pipe, a file or no stream at all
// is not.
bool StandardErrorIsTerminal();

}  // namespace brellow
