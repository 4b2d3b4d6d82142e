// SPDX-License-Identifier: MIT
// A host built without CMake: see the Makefile beside this file, which takes
// the compiler and linker flags from `pkg-config customproperties`.
#include <CustomProperties.h>

#include <cstdio>

int main() {
    CustomPropertyContainer* properties = CustomPropertyContainer::Create();
    if (!properties) return 1;
    const unsigned int item = 42;
    const bool added = properties->AddProperty(item, "name", "gear wheel") &&
                       properties->AddProperty(item, "teeth", 24) &&
                       properties->AddProperty(item, "weight", 0.125);

    // Walk the item's properties in name order, reading each as text.
    int shown = 0;
    CustomPropertyIterator* it = properties->CreateIterator(item);
    if (it) {
        while (CustomProperty* p = it->Next()) {
            char* text = nullptr;
            if (p->GetValue(&text)) {
                std::printf("%s = %s\n", p->GetName(), text);
                ++shown;
            }
            void* block = text;
            ffree(&block);
        }
        delete it;
    }
    delete properties;

    const bool ok = added && shown == 3;
    std::printf("pkgconfig_host (library %d.%d.%d): %s\n", CUSTOMPROPERTIES_VERSION_MAJOR,
                CUSTOMPROPERTIES_VERSION_MINOR, CUSTOMPROPERTIES_VERSION_PATCH, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
