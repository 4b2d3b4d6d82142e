// SPDX-License-Identifier: MIT
// A host whose owner throws through the library, for the guide's runtime
// check (Windows hosts: thread model and runtime): prints "caught" and ends
// with 0 when the exception comes back to it.
#include <CustomProperties.h>

#include <cstdio>

namespace {

struct Refused {};

class Owner : public ZxUnknown {
public:
    void* GetInterface(const GUID* /*iid*/) const override { throw Refused(); }
};

}  // namespace

int main() {
    const Owner owner;
    int width = 0;
    try {
        if (GetCustomPropertyValue(&owner, 1, "width", &width)) return 1;
    } catch (const Refused&) {
        std::puts("caught");
        return 0;
    }
    return 1;
}
