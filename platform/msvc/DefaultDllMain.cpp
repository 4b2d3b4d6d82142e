// SPDX-License-Identifier: MIT
// The entry of a DLL that defines no DllMain of its own: reports success for
// every notification. A DLL with its own DllMain never pulls this one in.
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
