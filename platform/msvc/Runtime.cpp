// SPDX-License-Identifier: MIT
// The few runtime definitions that the standard C++ library's headers and the
// compiler expect from a Microsoft C++ runtime, for modules that link none:
// written for the MSVC-ABI builds of this project and kept minimal. The C
// runtime functions themselves come from msvcrt.dll.
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

// Tells the linker that floating point is used; nothing reads it.
extern "C" int _fltused = 0;

// Called when an exception leaves a noexcept function.
extern "C" [[noreturn]] void __std_terminate() { std::abort(); }

// The vftable of type_info, which every type descriptor the compiler emits
// points to. Its one slot, the destructor, is never called: type descriptors
// are static data.
namespace {
void TypeInfoDestructor() { std::abort(); }
}  // namespace
extern "C" void (*const cp_type_info_vftable[1])() __asm__("??_7type_info@@6B@");
extern "C" void (*const cp_type_info_vftable[1])() = {TypeInfoDestructor};

// The global allocation functions, over the C runtime's heap.
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

_LIBCPP_BEGIN_NAMESPACE_STD

// The message of a standard exception. The library's headers throw them with
// string literals only, so the pointer is kept as given: nothing to count or
// copy. (The constructors from std::string are left undefined on purpose.)
__libcpp_refstring::__libcpp_refstring(const char* message) : __imp_(message) {}
__libcpp_refstring::__libcpp_refstring(const __libcpp_refstring& other) noexcept = default;
__libcpp_refstring& __libcpp_refstring::operator=(const __libcpp_refstring& other) noexcept = default;
__libcpp_refstring::~__libcpp_refstring() = default;

_LIBCPP_END_NAMESPACE_STD

namespace std {

[[noreturn]] void terminate() noexcept { std::abort(); }

exception::~exception() noexcept = default;
const char* exception::what() const noexcept { return "std::exception"; }

bad_alloc::bad_alloc() noexcept = default;
bad_alloc::~bad_alloc() noexcept = default;
const char* bad_alloc::what() const noexcept { return "std::bad_alloc"; }

bad_array_new_length::bad_array_new_length() noexcept = default;
bad_array_new_length::~bad_array_new_length() noexcept = default;
const char* bad_array_new_length::what() const noexcept { return "bad_array_new_length"; }

logic_error::logic_error(const char* message) : __imp_(message) {}
logic_error::logic_error(const logic_error& other) noexcept = default;
logic_error& logic_error::operator=(const logic_error& other) noexcept = default;
logic_error::~logic_error() noexcept = default;
const char* logic_error::what() const noexcept { return __imp_.c_str(); }

length_error::~length_error() noexcept = default;

}  // namespace std
