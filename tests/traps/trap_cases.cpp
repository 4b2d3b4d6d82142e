// Calls a host must not be able to write. Compiled once per case with
// -DTRAP_<case> by CheckCompile.cmake, which expects the compile to fail with
// the case's message; without a case the file must compile warning-free as
// C++11 with every right call of RightCalls.h.
#include <CustomProperties.h>
#include <CustomPropertiesRaii.h>

#include <cstddef>
#include <cstdint>

#include "RightCalls.h"

namespace {

struct RightCalls {
    CustomPropertyContainer* c;
    CustomProperty* p;
    const ZxUnknown* owner;
    template <class T>
    void operator()(T value, cptest::Overload, const char*) {
        static_cast<void>(c->AddProperty(1, "n", value));
        static_cast<void>(p->SetValue(value));
        static_cast<void>(SetCustomPropertyValue(owner, 1, "n", value));
    }
};

}  // namespace

void Calls(CustomPropertyContainer* c, CustomProperty* p, const ZxUnknown* owner, Varix* v, char* text);

void Calls(CustomPropertyContainer* c, CustomProperty* p, const ZxUnknown* owner, Varix* v, char* text) {
    RightCalls right = {c, p, owner};
    cptest::ForEachRightValue(right, v, text);
    delete CreateVarix(5L);
    delete CreateVarix(static_cast<short>(5));
    delete CreateVarix(true);
    delete CreateVarix(2.5);
    delete CreateVarix(2.5f);
    delete CreateVarix("text", VARIX_COPY);
    delete CreateVarix(v);
    delete CreateVarix(static_cast<const Varix*>(v));

    unsigned int u = 5u;
    long long ll = 5;
    const char* constText = nullptr;
    char buffer[8] = {};
    int i = 0;
    static_cast<void>(u);
    static_cast<void>(ll);
    static_cast<void>(constText);
    static_cast<void>(buffer);
    static_cast<void>(i);
#if defined(TRAP_add_unsigned)
    c->AddProperty(1, "n", 5u);
#elif defined(TRAP_add_size_t)
    c->AddProperty(1, "n", sizeof(int));
#elif defined(TRAP_add_long_long)
    c->AddProperty(1, "n", 5LL);
#elif defined(TRAP_add_int64)
    c->AddProperty(1, "n", static_cast<std::int64_t>(5));
#elif defined(TRAP_add_long_double)
    c->AddProperty(1, "n", 2.5L);
#elif defined(TRAP_add_nullptr)
    c->AddProperty(1, "n", nullptr);
#elif defined(TRAP_add_void_pointer)
    c->AddProperty(1, "n", static_cast<void*>(buffer));
#elif defined(TRAP_add_wide_text)
    c->AddProperty(1, "n", L"wide");
#elif defined(TRAP_add_int_pointer)
    c->AddProperty(1, "n", &i);
#elif defined(TRAP_set_unsigned)
    p->SetValue(u);
#elif defined(TRAP_set_nullptr)
    p->SetValue(nullptr);
#elif defined(TRAP_set_pointer)
    p->SetValue(&p);
#elif defined(TRAP_get_unsigned)
    p->GetValue(&u);
#elif defined(TRAP_get_const_text)
    p->GetValue(&constText);
#elif defined(TRAP_get_buffer)
    p->GetValue(buffer);
#elif defined(TRAP_delete_property)
    delete p;
#elif defined(TRAP_accessor_set_size_t)
    SetCustomPropertyValue(owner, 1, "n", sizeof(int));
#elif defined(TRAP_accessor_set_nullptr)
    SetCustomPropertyValue(owner, 1, "n", nullptr);
#elif defined(TRAP_accessor_set_pointer)
    SetCustomPropertyValue(owner, 1, "n", &i);
#elif defined(TRAP_accessor_get_long_long)
    GetCustomPropertyValue(owner, 1, "n", &ll);
#elif defined(TRAP_factory_text)
    CreateVarix("text");
#elif defined(TRAP_factory_mutable_text)
    CreateVarix(text);
#elif defined(TRAP_factory_int)
    CreateVarix(5);
#elif defined(TRAP_factory_unsigned)
    CreateVarix(u);
#elif defined(TRAP_factory_long_double)
    CreateVarix(2.5L);
#elif defined(TRAP_factory_pointer)
    CreateVarix(&i);
#elif defined(TRAP_helper_get_text)
    cprops::Get<char*>(p);
#endif
}
