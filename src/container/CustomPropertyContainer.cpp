// SPDX-License-Identifier: MIT
// CustomPropertyContainer: Create, the destructor, and each operation on a key's set.
#include <CustomPropertyContainer.h>

#include "container/ContainerAccess.h"
#include "container/CustomPropertySet.h"
#include "property/CustomPropertyImpl.h"
#include "support/CreationError.h"
#include "support/Storage.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

// Adds a property of any value type; the seven AddProperty overloads differ
// only in the type they pass on. Our own failures become false; anything the
// host's value library might throw passes through, with nothing leaked.
template <class V>
bool AddTo(QUEUE& sets, cprops::internal::KeyIndex*& index, unsigned int key, const char* name, V value) {
    if (!name) return false;
    try {
        CustomPropertySet* set = cprops::internal::FindOrCreateSet(sets, index, key);
        // The property is made before the name index is consulted, as a taken name
        // still costs the making and destroying of a value; its node is asked for
        // right after it (see CustomPropertyImpl::Make).
        std::unique_ptr<CustomPropertyImpl> property(CustomPropertyImpl::Make(key, name, value));
        const std::string_view bytes(name);
        const auto at = set->index.lower_bound(cprops::internal::NameKey(bytes));
        if (at != set->index.end() && std::string_view(at->first) == bytes) return false;
        set->index.emplace_hint(at, std::piecewise_construct,
                                std::forward_as_tuple(bytes.data(), bytes.size()),
                                std::forward_as_tuple(property.get()));
        static_cast<void>(property.release());  // the index owns it now
        return true;
    } catch (const eCustomPropertyCreationError&) {  // GCOVR_EXCL_BR_LINE: no other exception is thrown here
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

CustomPropertyContainer* CustomPropertyContainer::Create() {
    void* block = cprops::internal::Allocate(sizeof(CustomPropertyContainer));
    return block ? new (block) CustomPropertyContainer() : nullptr;
}

CustomPropertyContainer::CustomPropertyContainer() { InitQueue(&sets_); }

CustomPropertyContainer::~CustomPropertyContainer() {
    Q_ELEM* element = nullptr;
    while (Dequeue(&sets_, &element, 0)) {
        delete element;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
    }
    FreeQueue(&sets_);
    cprops::internal::KeyIndex::Destroy(index_);
}

bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, int value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, short value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, long value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, double value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, const char* value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, bool value) {
    return AddTo(sets_, index_, key, name, value);
}
bool CustomPropertyContainer::AddProperty(unsigned int key, const char* name, const Varix* value) {
    return AddTo(sets_, index_, key, name, value);
}

bool CustomPropertyContainer::RemoveProperty(unsigned int key, const char* name) {
    if (!name) return false;
    CustomPropertySet* set = cprops::internal::FindSet(sets_, index_, key);
    if (!set) return true;
    const auto at = set->index.find(cprops::internal::NameKey(name));
    if (at == set->index.end()) return false;
    set->Remove(at);
    return true;
}

bool CustomPropertyContainer::RemoveAllProperties(unsigned int key) {
    if (CustomPropertySet* set = cprops::internal::FindSet(sets_, index_, key)) set->DestroyAll();
    return true;
}

CustomProperty* CustomPropertyContainer::GetProperty(unsigned int key, const char* name) {
    if (!name) return nullptr;
    const CustomPropertySet* set = cprops::internal::FindSet(sets_, index_, key);
    return set ? set->Find(name) : nullptr;
}
