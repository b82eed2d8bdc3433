/*
 * Converts between UTF-8 and UTF-16 in two calls each way: the first measures the result, the
 * second fills a string of exactly that length. Wide and ToWide share Convert and differ in the
 * flags they give it.
 */
#include <windows.h>

#include <cstring>

#include "platform/win32/wide_text.h"

namespace brellow::win32 {
namespace {

bool Convert(const char* text, int size, ::DWORD flags, std::wstring* wide) {
    wide->clear();
    // MultiByteToWideChar treats a size of 0 as an error, so empty text succeeds here with an
    // empty result.
    if (size == 0) return true;
    int length = ::MultiByteToWideChar(CP_UTF8, flags, text, size, nullptr, 0);
    if (length == 0) return false;
    wide->resize(static_cast<std::size_t>(length));
    return ::MultiByteToWideChar(CP_UTF8, flags, text, size, wide->data(), length) == length;
}

}  // namespace

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    Convert(text.data(), static_cast<int>(text.size()), 0, &wide);
    return wide;
}

std::string Narrow(const wchar_t* text, int length) {
    // A negative length, the default, measures up to the terminating null, which stays out of the
    // result.
    if (length < 0) length = static_cast<int>(::lstrlenW(text));
    if (length == 0) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

bool ToWide(const char* text, std::wstring* wide) {
    if (text == nullptr) return false;
    return Convert(text, static_cast<int>(std::strlen(text)), MB_ERR_INVALID_CHARS, wide);
}

}  // namespace brellow::win32
