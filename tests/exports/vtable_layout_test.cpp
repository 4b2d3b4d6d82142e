// SPDX-License-Identifier: MIT
// Hosts reach the virtual operations by position, so every operation must
// stay in its slot. Under the GCC C++ ABI (Linux, mingw-w64) a pointer to a
// virtual member function holds 1 + the byte offset of its vtable slot.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))

namespace {

// Turns a pointer to a virtual member function into its slot index. With 8-byte pointers, slot 3
// lies at byte offset 24, so the stored word is 25 and (25 - 1) / 8 gives 3; with 4-byte pointers
// it is 13 and (13 - 1) / 4. The result means nothing for a non-virtual function, whose pointer
// holds a code address instead.
template <class MemberFunction>
std::ptrdiff_t SlotOf(MemberFunction f) {
    struct Representation {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adjust;
    } r{};
    // The copy below reads sizeof r bytes from f, so a member pointer of another size must stop
    // the build.
    static_assert(sizeof(MemberFunction) == sizeof(Representation), "GCC member pointer layout");
    std::memcpy(&r, &f, sizeof r);
    // The size is cast to a signed type because dividing by a plain sizeof would turn the whole
    // expression unsigned.
    return (r.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

using C = CustomPropertyContainer;
using P = CustomProperty;

// Slots 0 and 1 are the destructor (complete and deleting) in every interface.
TEST(VtableLayout, ContainerOperations) {
    EXPECT_EQ(SlotOf(&ZxUnknown::Notify), 2);
    EXPECT_EQ(SlotOf(&ZxUnknown::GetInterface), 3);
    // The cast picks one overload, as the bare name would leave MemberFunction undeducible. It
    // also pins the signature: changing a parameter type breaks the build here. int and long stay
    // separate overloads even where they have the same size.
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, int)>(&C::AddProperty)), 4);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, short)>(&C::AddProperty)), 5);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, long)>(&C::AddProperty)), 6);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, double)>(&C::AddProperty)), 7);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, const char*)>(&C::AddProperty)), 8);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, bool)>(&C::AddProperty)), 9);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*, const Varix*)>(&C::AddProperty)), 10);
    EXPECT_EQ(SlotOf(static_cast<bool (C::*)(unsigned int, const char*)>(&C::RemoveProperty)), 11);
    EXPECT_EQ(SlotOf(&C::RemoveAllProperties), 12);
    EXPECT_EQ(SlotOf(static_cast<CustomProperty* (C::*)(unsigned int, const char*)>(&C::GetProperty)), 13);
    EXPECT_EQ(SlotOf(&C::CreateIterator), 14);
}

// The setters take short before int, while AddProperty takes int before short; the two orders must
// not be aligned. Each getter sits seven slots after the setter of its type: short at 3 and 10,
// Varix at 9 and 16.
TEST(VtableLayout, PropertyOperations) {
    EXPECT_EQ(SlotOf(&P::GetName), 2);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(short)>(&P::SetValue)), 3);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(int)>(&P::SetValue)), 4);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(long)>(&P::SetValue)), 5);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(double)>(&P::SetValue)), 6);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(const char*)>(&P::SetValue)), 7);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(bool)>(&P::SetValue)), 8);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(const Varix*)>(&P::SetValue)), 9);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(short*)>(&P::GetValue)), 10);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(int*)>(&P::GetValue)), 11);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(long*)>(&P::GetValue)), 12);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(double*)>(&P::GetValue)), 13);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(char**)>(&P::GetValue)), 14);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(bool*)>(&P::GetValue)), 15);
    EXPECT_EQ(SlotOf(static_cast<bool (P::*)(Varix**)>(&P::GetValue)), 16);
}

TEST(VtableLayout, IteratorOperations) {
    EXPECT_EQ(SlotOf(&CustomPropertyIterator::GetCount), 2);
    EXPECT_EQ(SlotOf(&CustomPropertyIterator::Next), 3);
    EXPECT_EQ(SlotOf(&CustomPropertyIterator::Reset), 4);
}

}  // namespace

#endif
