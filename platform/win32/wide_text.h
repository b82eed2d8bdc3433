// UTF-8, the program's text, to UTF-16, the text of the system's W
// functions, and back. Needs no <windows.h> of its own.
#pragma once

#include <string>

namespace brellow::win32 {

// For text that is only shown: a malformed sequence becomes U+FFFD.
std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text, int length = -1);

// For names the system looks up (paths, object names): false for no text and
// for text that is not well-formed UTF-8, so a malformed name never opens
// another file.
bool ToWide(const char* text, std::wstring* wide);

}  // namespace brellow::win32
