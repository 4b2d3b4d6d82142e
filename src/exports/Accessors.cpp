// SPDX-License-Identifier: MIT
// The exported accessor functions: a host object's container asked for, then one property read or written.
#include <CustomPropertyAccessors.h>
#include <CustomPropertyContainer.h>

namespace {

// Writes or reads one property through `access`; false when the owner has
// no container or the container has no such property.
template <class Access>
bool WithProperty(const ZxUnknown* owner, unsigned int key, const char* name, Access access) {
    CustomProperty* property = GetProperty(owner, key, name);
    return property != nullptr && access(*property);
}

}  // namespace

// IID_CustomPropertyContainer has internal linkage: the address passed is that
// of this module's own read-only copy.
CustomProperty* GetProperty(const ZxUnknown* owner, unsigned int key, const char* name) {
    if (!owner || !name) return nullptr;
    auto* container =
        static_cast<CustomPropertyContainer*>(owner->GetInterface(&IID_CustomPropertyContainer));
    return container ? container->GetProperty(key, name) : nullptr;
}

#define CP_DEFINE_GET(T)                                                                           \
  bool GetCustomPropertyValue(const ZxUnknown* owner, unsigned int key, const char* name, T out) { \
    return WithProperty(owner, key, name, [out](CustomProperty& p) { return p.GetValue(out); });   \
  }
#define CP_DEFINE_SET(T)                                                                             \
  bool SetCustomPropertyValue(const ZxUnknown* owner, unsigned int key, const char* name, T value) { \
    return WithProperty(owner, key, name, [value](CustomProperty& p) { return p.SetValue(value); }); \
  }

CP_DEFINE_GET(bool*)
CP_DEFINE_GET(short*)
CP_DEFINE_GET(int*)
CP_DEFINE_GET(long*)
CP_DEFINE_GET(double*)
CP_DEFINE_GET(char**)
CP_DEFINE_GET(Varix**)

CP_DEFINE_SET(bool)
CP_DEFINE_SET(short)
CP_DEFINE_SET(int)
CP_DEFINE_SET(long)
CP_DEFINE_SET(double)
CP_DEFINE_SET(char*)
CP_DEFINE_SET(Varix*)
