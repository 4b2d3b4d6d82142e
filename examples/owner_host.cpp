// SPDX-License-Identifier: MIT
// A host whose documents own their properties. Each Document holds a
// container and hands it out through ZxUnknown::GetInterface, so code that
// knows only the document (as a ZxUnknown) reads and writes its properties
// with the exported accessor functions.
#include <CustomProperties.h>
#include <CustomPropertiesRaii.h>

#include <cstdio>

// An item of the host that owns its properties.
class Document : public ZxUnknown {
public:
    Document() : properties_(CustomPropertyContainer::Create()) {}
    ~Document() override { delete properties_; }  // destroys every property

    // Answers the container identifier with the container; the accessor
    // functions ask this on every call.
    void* GetInterface(const GUID* iid) const override {
        return *iid == IID_CustomPropertyContainer ? properties_ : nullptr;
    }

    // Null when no memory was left for the container.
    CustomPropertyContainer* Properties() const { return properties_; }

private:
    CustomPropertyContainer* properties_;
};

// An object that owns no properties: GetInterface keeps its default (null).
class Plain : public ZxUnknown {};

const unsigned int kCover = 1;  // item keys are the host's own numbers

// Code that sees only an owner: reads through the exported functions.
void PrintCover(const ZxUnknown* owner) {
    // A text read is a new block; cprops::Text releases it with ffree.
    const cprops::Text title = cprops::GetText(owner, kCover, "title");
    const cprops::Maybe<int> width = cprops::Get<int>(owner, kCover, "width");
    const cprops::Maybe<double> scale = cprops::Get<double>(owner, kCover, "scale");
    if (title && width && scale) std::printf("cover: \"%s\", %d px, scale %g\n", title.get(), *width, *scale);
}

int main() {
    Document doc;
    CustomPropertyContainer* properties = doc.Properties();
    if (!properties) return 1;

    // Properties are added through the container; the accessors only reach
    // properties that exist.
    if (!properties->AddProperty(kCover, "title", "Spring issue") ||
        !properties->AddProperty(kCover, "width", 800) || !properties->AddProperty(kCover, "scale", 1.5))
        return 1;
    PrintCover(&doc);

    int failures = 0;
    // Writes go to the property's value, which converts where it can.
    if (!SetCustomPropertyValue(&doc, kCover, "width", 1024)) ++failures;
    if (!SetCustomPropertyValue(&doc, kCover, "title", "Summer issue")) ++failures;
    // Text that reads as a number is accepted by numeric reads.
    if (!SetCustomPropertyValue(&doc, kCover, "scale", "2.25")) ++failures;
    PrintCover(&doc);

    // The accessors never add a property, and an owner without a container
    // has none.
    if (SetCustomPropertyValue(&doc, kCover, "height", 600)) ++failures;
    Plain plain;
    int width = 0;
    if (GetCustomPropertyValue(&plain, kCover, "width", &width)) ++failures;

    // A Varix read is a new copy that the caller deletes (here cprops::VarixPtr).
    if (const cprops::VarixPtr copy = cprops::GetVarix(&doc, kCover, "width")) {
        long value = 0;
        if (!copy->GetLong(&value, 0) || value != 1024) ++failures;
    } else {
        ++failures;
    }

    std::printf("%s\n", failures == 0 ? "owner_host: ok" : "owner_host: FAILED");
    return failures == 0 ? 0 : 1;
}
