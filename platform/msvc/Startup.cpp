// SPDX-License-Identifier: MIT
// The entry of a program: runs the constructors of its global objects, calls
// main with the command line from msvcrt.dll and exits with main's result.
#include <cstdlib>

extern "C" int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards,
                                     int* startInfo);
int main(int argc, char** argv);

namespace {
using Initializer = void (*)();
}  // namespace

// The linker sorts the .CRT$XC* sections by name: the compiler puts each
// global constructor between these two markers.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
extern "C" __declspec(allocate(".CRT$XCA")) const Initializer cp_first_initializer = nullptr;
extern "C" __declspec(allocate(".CRT$XCZ")) const Initializer cp_last_initializer = nullptr;

extern "C" int mainCRTStartup() {
    for (const Initializer* i = &cp_first_initializer + 1; i < &cp_last_initializer; ++i) {
        if (*i) (*i)();
    }
    int argc = 0;
    char** argv = nullptr;
    char** env = nullptr;
    int startInfo = 0;
    __getmainargs(&argc, &argv, &env, 0, &startInfo);
    std::exit(main(argc, argv));
}
