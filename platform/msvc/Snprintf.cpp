// SPDX-License-Identifier: MIT
// With _NO_CRT_STDIO_INLINE, Wine's <stdio.h> declares snprintf outside its
// extern "C" block, and msvcrt.dll has no snprintf anyway: this definition
// answers that declaration for programs built here, over msvcrt's _vsnprintf.
// The text is always NUL-terminated; the result is the length written, or
// -1 when the text was cut. Callers compiled with that declaration reach it
// through an import pointer, which is defined here as well.
#include <stdarg.h>
#include <stddef.h>

extern "C" __declspec(dllimport) int __cdecl _vsnprintf(char* buffer, size_t size, const char* format,
                                                        va_list args);
int __cdecl snprintf(char* buffer, size_t size, const char* format, ...);

int __cdecl snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = _vsnprintf(buffer, size, format, args);
    va_end(args);
    if (size > 0 && (n < 0 || static_cast<size_t>(n) >= size)) {
        buffer[size - 1] = '\0';
        return -1;
    }
    return n;
}

#if defined(_M_IX86)
#  define CP_SNPRINTF_IMPORT "__imp_?snprintf@@YAHPADIPBDZZ"
#else
#  define CP_SNPRINTF_IMPORT "__imp_?snprintf@@YAHPEAD_KPEBDZZ"
#endif
using SnprintfFunction = int(__cdecl*)(char*, size_t, const char*, ...);
extern "C" const SnprintfFunction cp_snprintf_import __asm__(CP_SNPRINTF_IMPORT);
extern "C" const SnprintfFunction cp_snprintf_import = &snprintf;
