// SPDX-License-Identifier: MIT
// Checks, from outside the build, that the installed package gives a host
// everything it needs: headers, the three libraries, the exported functions,
// and host exceptions passing through the library unchanged.
#include <CustomProperties.h>
#include <CustomPropertiesRaii.h>

#include <cstdio>
#include <cstring>

namespace {

// Check only adds to this count and lets main carry on, so one run can report several failures;
// main turns the total into its last line and its exit code.
int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

class Owner : public ZxUnknown {
public:
    // The pointer is borrowed: main creates the container and deletes it after the last call made
    // through this owner.
    explicit Owner(CustomPropertyContainer* properties) : properties_(properties) {}
    void* GetInterface(const GUID* iid) const override {
        return *iid == IID_CustomPropertyContainer ? properties_ : nullptr;
    }

private:
    CustomPropertyContainer* properties_;
};

struct HostError {
    int code;
};

// An owner whose lookup fails with an exception of the host's own.
class ThrowingOwner : public ZxUnknown {
public:
    void* GetInterface(const GUID*) const override { throw HostError{7}; }
};

}  // namespace

int main() {
    // snprintf cuts off a version that does not fit, so an overlong one fails the comparison below
    // instead of overrunning the buffer.
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", CUSTOMPROPERTIES_VERSION_MAJOR,
                  CUSTOMPROPERTIES_VERSION_MINOR, CUSTOMPROPERTIES_VERSION_PATCH);
    Check(std::strcmp(version, CONSUMER_EXPECTED_VERSION) == 0, "header version matches the package version");
    // The one integer the guide describes, which #if compares.
    static_assert(CUSTOMPROPERTIES_VERSION == CUSTOMPROPERTIES_VERSION_MAJOR * 10000 +
                                                  CUSTOMPROPERTIES_VERSION_MINOR * 100 +
                                                  CUSTOMPROPERTIES_VERSION_PATCH,
                  "CUSTOMPROPERTIES_VERSION is major * 10000 + minor * 100 + patch");

    CustomPropertyContainer* properties = CustomPropertyContainer::Create();
    // This ends the run instead of going through Check, because the calls below dereference the
    // container.
    if (!properties) {
        std::printf("FAILED: Create\n");
        return 1;
    }
    Owner owner(properties);
    Check(properties->AddProperty(5, "count", 3), "AddProperty int");
    Check(properties->AddProperty(5, "label", "five"), "AddProperty text");
    Check(SetCustomPropertyValue(&owner, 5, "count", 12), "SetCustomPropertyValue int");

    char* text = nullptr;
    // The int 12 written over 3 is read back as the text "12", so this covers conversion too.
    // strcmp runs only after a successful read, since text starts out null.
    Check(GetCustomPropertyValue(&owner, 5, "count", &text) && std::strcmp(text, "12") == 0,
          "GetCustomPropertyValue char**");
    // ffree takes the address of a void*, so the char* is first copied into one.
    void* block = text;
    ffree(&block);

    Varix* copy = nullptr;
    Check(GetCustomPropertyValue(&owner, 5, "label", &copy) && copy->IsString(),
          "GetCustomPropertyValue Varix**");
    delete copy;

    CustomPropertyIterator* it = properties->CreateIterator(5);
    // Two properties, "count" and "label": setting "count" to 12 replaced its value and added no
    // entry.
    Check(it && it->GetCount() == 2u, "CreateIterator");
    delete it;
    unsigned int walked = 0;
    for (CustomProperty* p : cprops::PropertiesOf(*properties, 5)) walked += p ? 1u : 0u;
    Check(walked == 2u, "the installed helpers walk a key");

    ThrowingOwner throwing;
    bool passed_through = false;
    try {
        int value = 0;
        // Reached only if the exception was lost on the way; passed_through then stays false, so
        // the check after the catch fails whatever the read returned.
        Check(!GetCustomPropertyValue(&throwing, 5, "count", &value), "the throwing owner's read returns");
    } catch (const HostError& e) {
        passed_through = e.code == 7;
    }
    Check(passed_through, "a host exception passes through unchanged");

    delete properties;
    std::printf("consumer %s: %s\n", version, failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
