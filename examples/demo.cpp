// SPDX-License-Identifier: MIT
// A host's day with the property store: tag a few drawing items with
// properties, read them back in other types, change and remove some, and
// list what each item holds.
#include <CustomProperties.h>
#include <CustomPropertiesRaii.h>  // owning handles, ranges, reads that may give nothing

#include <cstdio>

namespace {

// Item keys of the host's drawing.
constexpr unsigned int kRoad = 101;
constexpr unsigned int kBridge = 102;

void PrintItem(CustomPropertyContainer& store, unsigned int item) {
    cprops::KeyProperties properties = cprops::PropertiesOf(store, item);
    if (!properties.ok()) {
        std::printf("item %u: (out of memory)\n", item);
        return;
    }
    std::printf("item %u holds %u properties:\n", item, properties.size());
    for (CustomProperty* p : properties) {
        // A text read is a new block; cprops::Text releases it with ffree.
        if (cprops::Text text = cprops::GetText(p)) std::printf("  %-10s = %s\n", p->GetName(), text.get());
    }
}

}  // namespace

int main() {
    cprops::ContainerPtr store = cprops::MakeContainer();  // deleted, with every property, at the end
    if (!store) return 1;

    // Tag the items with one property of every value type; an add is refused
    // when the name is taken or memory runs out.
    cprops::VarixPtr clearance(CreateVarix(4.2));
    const bool tagged = store->AddProperty(kRoad, "lanes", 4) && store->AddProperty(kRoad, "speed", 80L) &&
                        store->AddProperty(kRoad, "surface", "asphalt") &&
                        store->AddProperty(kRoad, "width", 7.5) && store->AddProperty(kRoad, "lit", true) &&
                        store->AddProperty(kBridge, "span", static_cast<short>(120)) && clearance &&
                        store->AddProperty(kBridge, "clearance", clearance.get());  // copied; still ours
    if (!tagged) return 1;

    // A name is unique per item: the second add is refused, the first value stays.
    if (!store->AddProperty(kRoad, "lanes", 6)) std::printf("road already has lanes\n");

    // Read values back in other types.
    CustomProperty* lanes = store->GetProperty(kRoad, "lanes");
    if (cprops::Maybe<double> d = cprops::Get<double>(lanes)) std::printf("lanes as double: %g\n", *d);
    const bool lit = cprops::Get<bool>(store->GetProperty(kRoad, "lit")).value_or(false);
    std::printf("road lit: %s\n", lit ? "yes" : "no");
    if (!cprops::Get<long>(store->GetProperty(kRoad, "surface"))) std::printf("surface is not a number\n");

    // Change some values, in the same or another type.
    if (lanes) lanes->SetValue(6);
    if (CustomProperty* p = store->GetProperty(kRoad, "speed")) p->SetValue("80 km/h");

    // Remove one property of the road and all of the bridge's.
    store->RemoveProperty(kRoad, "lit");
    PrintItem(*store, kRoad);
    PrintItem(*store, kBridge);
    store->RemoveAllProperties(kBridge);
    PrintItem(*store, kBridge);
    return 0;
}
