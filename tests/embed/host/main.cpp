// SPDX-License-Identifier: MIT
// The embedding host: one property in and out.
#include <CustomPropertiesRaii.h>

#include <cstdio>

int main() {
    cprops::ContainerPtr c = cprops::MakeContainer();
    const bool ok = c && c->AddProperty(1, "width", 800) &&
                    cprops::Get<int>(c->GetProperty(1, "width")).value_or(0) == 800;
    std::printf("embedding host: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
