// SPDX-License-Identifier: MIT
// What the test hosts that load the component by path use: the few
// kernel32.dll functions they call (the MSVC-ABI builds compile without a
// Windows SDK) and the component's factory found by its decorated name.
#ifndef CUSTOMPROPERTIES_TESTS_MSVC_MODULE_HOST_H
#define CUSTOMPROPERTIES_TESTS_MSVC_MODULE_HOST_H

#include <CustomProperties.h>
#include <stddef.h>

extern "C" {
using ThreadStart = unsigned long(__stdcall*)(void* parameter);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, size_t stackSize, ThreadStart start,
                                                   void* parameter, unsigned long flags, unsigned long* id);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
}

namespace modulehost {

#if !defined(_MSC_VER)
constexpr char kCreate[] = "_ZN23CustomPropertyContainer6CreateEv";  // mingw-w64's names
#elif defined(_M_IX86)
constexpr char kCreate[] = "?Create@CustomPropertyContainer@@SAPAV1@XZ";
#else
constexpr char kCreate[] = "?Create@CustomPropertyContainer@@SAPEAV1@XZ";
#endif

using CreateFunction = CustomPropertyContainer* (*)();

/// The factory of the component loaded as `module`, or null.
inline CreateFunction FindCreate(void* module) {
    return reinterpret_cast<CreateFunction>(GetProcAddress(module, kCreate));
}

}  // namespace modulehost

#endif  // CUSTOMPROPERTIES_TESTS_MSVC_MODULE_HOST_H
