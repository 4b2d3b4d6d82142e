// SPDX-License-Identifier: MIT
// Library entry on Windows. The library has no global objects: loading it
// constructs nothing and unloading it releases nothing.
#if defined(_MSC_VER)
// The MSVC-ABI build compiles without a Windows SDK; the entry needs only these.
using BOOL = int;
using DWORD = unsigned long;
using HINSTANCE = struct HINSTANCE__*;
using LPVOID = void*;
#  define WINAPI __stdcall
#  define TRUE 1
#  define DLL_PROCESS_ATTACH 1
extern "C" __declspec(dllimport) BOOL WINAPI DisableThreadLibraryCalls(HINSTANCE module);
#else
#  include <windows.h>
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return TRUE;
}
