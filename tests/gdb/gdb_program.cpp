// A small host whose objects tests/gdb prints with the pretty-printers: gdb
// stops in Stop() and prints the objects the globals point to.
#include <CustomProperties.h>

CustomPropertyContainer* g_container = nullptr;
CustomProperty* g_property = nullptr;
CustomPropertyIterator* g_iterator = nullptr;
Varix* g_text = nullptr;
Varix* g_short = nullptr;

// Where gdb stops; kept out of line so the breakpoint has a place.
__attribute__((noinline)) void Stop() { asm volatile(""); }

int main() {
    g_container = CustomPropertyContainer::Create();
    if (!g_container) return 1;
    g_container->AddProperty(101, "lanes", 4);
    g_container->AddProperty(101, "surface", "asphalt");
    g_container->AddProperty(101, "width", 7.5);
    g_container->AddProperty(101, "lit", true);
    g_container->AddProperty(102, "span", static_cast<short>(120));
    g_property = g_container->GetProperty(101, "surface");
    g_iterator = g_container->CreateIterator(101);
    if (!g_iterator) return 1;
    g_iterator->Next();  // now at "lit", the second name
    g_text = CreateVarix("x\"y", VARIX_COPY);
    g_short = CreateVarix(static_cast<short>(-3));
    Stop();
    delete g_short;
    delete g_text;
    delete g_iterator;
    delete g_container;
    return 0;
}
