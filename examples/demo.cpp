// A host's day with the property store: tag a few drawing items with
// properties, read them back in other types, change and remove some, and
// list what each item holds.
#include <CustomProperties.h>

#include <cstdio>

namespace {

// Item keys of the host's drawing.
constexpr unsigned int kRoad = 101;
constexpr unsigned int kBridge = 102;

void PrintItem(CustomPropertyContainer& store, unsigned int item) {
    CustomPropertyIterator* it = store.CreateIterator(item);
    if (!it) {
        std::printf("item %u: (out of memory)\n", item);
        return;
    }
    std::printf("item %u holds %u properties:\n", item, it->GetCount());
    while (CustomProperty* p = it->Next()) {
        char* text = nullptr;
        if (p->GetValue(&text)) {
            std::printf("  %-10s = %s\n", p->GetName(), text);
            ffree(reinterpret_cast<void**>(&text));
        }
    }
    delete it;
}

}  // namespace

int main() {
    CustomPropertyContainer* store = CustomPropertyContainer::Create();
    if (!store) return 1;

    // Tag the items with one property of every value type.
    store->AddProperty(kRoad, "lanes", 4);
    store->AddProperty(kRoad, "speed", 80L);
    store->AddProperty(kRoad, "surface", "asphalt");
    store->AddProperty(kRoad, "width", 7.5);
    store->AddProperty(kRoad, "lit", true);
    store->AddProperty(kBridge, "span", static_cast<short>(120));
    Varix* clearance = CreateVarix(4.2);
    if (clearance) {
        store->AddProperty(kBridge, "clearance", clearance);  // copied; ours to delete
        delete clearance;
    }

    // A name is unique per item: the second add is refused, the first value stays.
    if (!store->AddProperty(kRoad, "lanes", 6)) std::printf("road already has lanes\n");

    // Read values back in other types.
    CustomProperty* lanes = store->GetProperty(kRoad, "lanes");
    double lanesAsDouble = 0;
    if (lanes && lanes->GetValue(&lanesAsDouble)) std::printf("lanes as double: %g\n", lanesAsDouble);
    bool lit = false;
    if (CustomProperty* p = store->GetProperty(kRoad, "lit")) p->GetValue(&lit);
    std::printf("road lit: %s\n", lit ? "yes" : "no");
    long surfaceAsLong = -1;
    CustomProperty* surface = store->GetProperty(kRoad, "surface");
    if (surface && !surface->GetValue(&surfaceAsLong)) std::printf("surface is not a number\n");

    // Change some values, in the same or another type.
    if (lanes) lanes->SetValue(6);
    if (CustomProperty* p = store->GetProperty(kRoad, "speed")) p->SetValue("80 km/h");

    // Remove one property of the road and all of the bridge's.
    store->RemoveProperty(kRoad, "lit");
    PrintItem(*store, kRoad);
    PrintItem(*store, kBridge);
    store->RemoveAllProperties(kBridge);
    PrintItem(*store, kBridge);

    delete store;  // destroys every property and value it holds
    return 0;
}
