// SPDX-License-Identifier: MIT
// Calls a host must not be able to write. Compiled once per case with
// -DTRAP_<case> by CheckCompile.cmake, which expects the compile to fail with
// the case's message; without a case the file must compile warning-free as
// C++11 with every right call of RightCalls.h.
#include <CustomProperties.h>
#include <CustomPropertiesRaii.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "RightCalls.h"

namespace {

// Results are used (a cast to void does not silence GCC's warn_unused_result).
struct RightCalls {
    // Borrowed pointers: the struct has no destructor, and the operator dereferences c and p with
    // no null check.
    CustomPropertyContainer* c;
    CustomProperty* p;
    const ZxUnknown* owner;
    // Running result of the calls; it starts true and stays false once a call has returned false.
    bool ok;
    // T is deduced from the value, so each call below resolves its overload on the exact type
    // passed in. The other two parameters are unnamed because nothing here reads them.
    template <class T>
    void operator()(T value, cptest::ValueType, const char*) {
        // ok stands last in the chain, so an earlier failure does not skip these calls. Within one
        // chain a false result does skip the later calls, but all three must still compile.
        ok = c->AddProperty(1, "n", value) && p->SetValue(value) &&
             SetCustomPropertyValue(owner, 1, "n", value) && ok;
    }
};

// A text class of a host's own that converts to const char*: still taken as text.
struct ConvertingText {
    const char* c_str() const { return "converted"; }
    // Not explicit, so an object can be passed directly where const char* is expected. std::string
    // has c_str() too but no such conversion, which is why the string cases further down pass a
    // bare std::string.
    operator const char*() const { return c_str(); }
};

}  // namespace

// Declaring the function first keeps warnings about a missing prior declaration quiet, since it
// has external linkage.
void Calls(CustomPropertyContainer* c, CustomProperty* p, const ZxUnknown* owner, Varix* v, char* text);

void Calls(CustomPropertyContainer* c, CustomProperty* p, const ZxUnknown* owner, Varix* v, char* text) {
    RightCalls right = {c, p, owner, true};
    cptest::ForEachRightValue(right, v, text);
    const std::string s = "name";
    const ConvertingText converting;
    // Names and values are both tried as c_str() results and as a converting object, covering the
    // accepted forms of the calls that the string cases below get wrong.
    right.ok = c->AddProperty(1, s.c_str(), s.c_str()) && c->AddProperty(1, converting, converting) &&
               p->SetValue(s.c_str()) && p->SetValue(converting) && c->GetProperty(1, s.c_str()) &&
               c->RemoveProperty(1, converting) && GetProperty(owner, 1, s.c_str()) &&
               SetCustomPropertyValue(owner, 1, s.c_str(), s.c_str()) && right.ok;
    static_cast<void>(right.ok);
    cprops::ContainerPtr kept = cprops::MakeContainer();
    const auto made = cprops::MakeContainer();
    // Both owners are tested before they are dereferenced below.
    if (kept && made) {
        // The container has a named owner here, so it outlives the loop.
        for (CustomProperty* q : cprops::PropertiesOf(*made, 1)) static_cast<void>(q);
        // The range is named so that begin() and end() are called on an object that lasts; calling
        // size() on a temporary range, as in the next statement, is accepted.
        cprops::KeyProperties range = cprops::PropertiesOf(*kept, 1);
        static_cast<void>(range.begin() == range.end() && cprops::PropertiesOf(*c, 1).size() == 0);
        const cprops::Text kept_text = cprops::GetText(p);
        static_cast<void>(kept_text.get());
    }
    // The caller deletes what CreateVarix returns. The argument's type picks the overload: 5L is a
    // long, while a plain 5 is an int and is one of the trap cases.
    delete CreateVarix(5L);
    delete CreateVarix(static_cast<short>(5));
    delete CreateVarix(true);
    delete CreateVarix(2.5);
    delete CreateVarix(2.5f);
    // Text needs the second argument; the one-argument form is a trap case.
    delete CreateVarix("text", VARIX_COPY);
    delete CreateVarix(v);
    delete CreateVarix(static_cast<const Varix*>(v));

    unsigned int u = 5u;
    long long ll = 5;
    const char* constText = nullptr;
    char buffer[8] = {};
    int i = 0;
    std::string name = "n";
    cprops::Text owned;
    // These casts count as uses, so variables needed by only some cases raise no unused warning in
    // the other builds.
    static_cast<void>(u);
    static_cast<void>(ll);
    static_cast<void>(constText);
    static_cast<void>(buffer);
    static_cast<void>(i);
    static_cast<void>(name);
#if defined(TRAP_add_unsigned)
    c->AddProperty(1, "n", 5u);
#elif defined(TRAP_add_size_t)
    // size_t is a different unsigned type on different platforms, for example unsigned long on
    // 64-bit Linux and unsigned long long on 64-bit Windows.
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
    // A pointer converts implicitly to bool, so an int* could otherwise be taken as a true value.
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
    // This passes a const char**, which does not convert to char**.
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
    // From int, the conversions to long, short, bool and double all rank equally, so none of them
    // is a better match.
    CreateVarix(5);
#elif defined(TRAP_factory_unsigned)
    CreateVarix(u);
#elif defined(TRAP_factory_long_double)
    CreateVarix(2.5L);
#elif defined(TRAP_factory_pointer)
    CreateVarix(&i);
#elif defined(TRAP_helper_get_text)
    cprops::Get<char*>(p);
#elif defined(TRAP_add_null)
    // The type of NULL depends on the implementation, so this case is separate from nullptr.
    c->AddProperty(1, "n", NULL);
#elif defined(TRAP_add_string_name)
    c->AddProperty(1, name, 5);
#elif defined(TRAP_add_string_value)
    c->AddProperty(1, "n", name);
#elif defined(TRAP_set_string)
    p->SetValue(name);
#elif defined(TRAP_get_string)
    p->GetValue(&name);
#elif defined(TRAP_property_string_name)
    c->GetProperty(1, name);
#elif defined(TRAP_remove_string_name)
    c->RemoveProperty(1, name);
#elif defined(TRAP_accessor_property_string_name)
    GetProperty(owner, 1, name);
#elif defined(TRAP_accessor_get_string_name)
    GetCustomPropertyValue(owner, 1, name, &i);
#elif defined(TRAP_accessor_set_string_name)
    SetCustomPropertyValue(owner, 1, name, 5);
#elif defined(TRAP_accessor_set_string_value)
    SetCustomPropertyValue(owner, 1, "n", name);
#elif defined(TRAP_helper_get_string_name)
    cprops::Get<int>(owner, 1, name);
#elif defined(TRAP_helper_text_string_name)
    cprops::GetText(owner, 1, name);
#elif defined(TRAP_helper_text_temporary)
    // The temporary Text is destroyed at the end of this statement, so the pointer would outlive
    // its owner.
    const char* dangling = cprops::GetText(p).get();
    static_cast<void>(dangling);
#elif defined(TRAP_helper_range_temporary)
    // A range-for extends the life of the range object only; in C++11 the container's temporary
    // owner is gone before the first pass.
    for (CustomProperty* q : cprops::PropertiesOf(*cprops::MakeContainer(), 1)) static_cast<void>(q);
#elif defined(TRAP_helper_range_begin_temporary)
    cprops::KeyProperties::iterator first = cprops::PropertiesOf(*c, 1).begin();
    static_cast<void>(first);
#elif defined(TRAP_ignore_create)
    // From here on the calls drop their results, while their arguments have accepted types, so the
    // unused result is what remains to be rejected.
    CustomPropertyContainer::Create();
#elif defined(TRAP_ignore_add)
    c->AddProperty(1, "n", 5);
#elif defined(TRAP_ignore_get_property)
    c->GetProperty(1, "n");
#elif defined(TRAP_ignore_create_iterator)
    c->CreateIterator(1);
#elif defined(TRAP_ignore_get_value)
    p->GetValue(&i);
#elif defined(TRAP_ignore_accessor_property)
    GetProperty(owner, 1, "n");
#elif defined(TRAP_ignore_accessor_get)
    GetCustomPropertyValue(owner, 1, "n", &i);
#elif defined(TRAP_ignore_accessor_set)
    SetCustomPropertyValue(owner, 1, "n", 5);
#elif defined(TRAP_ignore_make_container)
    cprops::MakeContainer();
#elif defined(TRAP_ignore_helper_get)
    cprops::Get<int>(p);
#elif defined(TRAP_ignore_text_release)
    owned.release();
#endif
}
