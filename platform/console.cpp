/*
 * Formats printf-style text at its full length before passing it on in one piece to WriteTo.
 */
#include <cstdarg>

#include "platform/console.h"

namespace brellow {

void PrintTo(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring pass uses up its argument list, so the writing pass needs a copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
        WriteTo(stream, text);
    }
    va_end(again);
}

}  // namespace brellow
