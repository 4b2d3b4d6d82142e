// SPDX-License-Identifier: MIT
// A small host whose objects the debuggers' printers show (tests/gdb with
// gdb, tests/lldb with lldb): the debugger stops in Stop() and prints the
// objects the globals point to. Run alone, the program prints the library's
// own text of each of g_doubles, which the printers must show alike.
#include <CustomProperties.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

CustomPropertyContainer* g_container = nullptr;
CustomProperty* g_property = nullptr;
CustomPropertyIterator* g_iterator = nullptr;
CustomPropertyIterator* g_detached = nullptr;  // its container deleted before Stop()
Varix* g_text = nullptr;
Varix* g_control = nullptr;
Varix* g_short = nullptr;
Varix* g_utf8 = nullptr;  // "añb": a two-byte UTF-8 character after "a"
// Longer than the debuggers show of a string: a 100,000-byte name
// ("0123456789" repeated) holding a 100,000-byte text ("abcdefghij" repeated).
CustomPropertyContainer* g_long_container = nullptr;
CustomProperty* g_long = nullptr;
const int kDoubleCount = 12;
Varix* g_doubles[kDoubleCount] = {};

// Where the debugger stops; kept out of line so the breakpoint has a place.
__attribute__((noinline)) void Stop() { asm volatile(""); }

int main() {
    const double doubles[kDoubleCount] = {19.99,
                                          0.1,
                                          100.0,
                                          -0.0,
                                          1e300,
                                          1e-05,
                                          5e-324,
                                          1.0 / 3,
                                          1e16,
                                          123456789012345680.0,
                                          -std::numeric_limits<double>::infinity(),
                                          std::nan("")};
    g_container = CustomPropertyContainer::Create();
    if (!g_container) return 1;
    const bool added =
        g_container->AddProperty(101, "lanes", 4) && g_container->AddProperty(101, "surface", "asphalt") &&
        g_container->AddProperty(101, "width", 7.5) && g_container->AddProperty(101, "lit", true) &&
        g_container->AddProperty(102, "span", static_cast<short>(120)) &&
        g_container->AddProperty(102, "two\nlines", "tab\there");
    g_property = g_container->GetProperty(101, "surface");
    g_iterator = g_container->CreateIterator(101);
    if (!added || !g_iterator) return 1;
    g_iterator->Next();  // now at "lit", the second name
    CustomPropertyContainer* gone = CustomPropertyContainer::Create();
    if (!gone || !gone->AddProperty(101, "lanes", 2)) return 1;
    g_detached = gone->CreateIterator(101);
    delete gone;
    if (!g_detached) return 1;
    g_text = CreateVarix("x\"y\\z", VARIX_COPY);
    g_control = CreateVarix("a\tb\nc\x01\x7f", VARIX_COPY);
    g_short = CreateVarix(static_cast<short>(-3));
    g_utf8 = CreateVarix("a\303\261b", VARIX_COPY);
    std::string long_name, long_text;
    for (int i = 0; i < 10000; ++i) {
        long_name += "0123456789";
        long_text += "abcdefghij";
    }
    g_long_container = CustomPropertyContainer::Create();
    if (!g_long_container || !g_long_container->AddProperty(103, long_name.c_str(), long_text.c_str()))
        return 1;
    g_long = g_long_container->GetProperty(103, long_name.c_str());
    for (int i = 0; i < kDoubleCount; ++i) {
        char text[64] = {};
        g_doubles[i] = CreateVarix(doubles[i]);
        if (!g_doubles[i] || g_doubles[i]->FormatText(text, sizeof text, -1, 0) == 0) return 1;
        std::printf("double %d: %s\n", i, text);
    }
    Stop();
    for (Varix* value : g_doubles) delete value;
    delete g_long_container;
    delete g_utf8;
    delete g_short;
    delete g_control;
    delete g_text;
    delete g_detached;
    delete g_iterator;
    delete g_container;
    return 0;
}
