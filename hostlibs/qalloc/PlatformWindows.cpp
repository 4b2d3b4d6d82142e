// SPDX-License-Identifier: MIT
// The pools' system calls on Windows: VirtualAlloc, an SRW lock, a fiber-local
// value's callback for a thread's end, a thread-local slot, the DLL pinned.
#include "Platform.h"

#if defined(_MSC_VER)
// The MSVC-ABI builds compile without a Windows SDK (and Wine's headers do
// not compile for that target): the few declarations the pools need.
using BOOL = int;
using BOOLEAN = unsigned char;
using DWORD = unsigned long;
using HMODULE = struct HINSTANCE__*;
using LPCWSTR = const wchar_t*;
struct SRWLOCK {
    void* Ptr;
};
union INIT_ONCE {
    void* Ptr;
};
#  define WINAPI __stdcall
#  define NTAPI __stdcall
#  define CALLBACK __stdcall
#  define TRUE 1
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD FLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
extern "C" {
__declspec(dllimport) void* WINAPI VirtualAlloc(void* address, std::size_t size, DWORD type, DWORD protect);
__declspec(dllimport) BOOL WINAPI VirtualFree(void* address, std::size_t size, DWORD type);
__declspec(dllimport) unsigned long long WINAPI GetTickCount64();
__declspec(dllimport) void WINAPI AcquireSRWLockExclusive(SRWLOCK* lock);
__declspec(dllimport) BOOLEAN WINAPI TryAcquireSRWLockExclusive(SRWLOCK* lock);
__declspec(dllimport) void WINAPI ReleaseSRWLockExclusive(SRWLOCK* lock);
__declspec(dllimport) BOOL WINAPI
    InitOnceExecuteOnce(INIT_ONCE* once, BOOL(CALLBACK* run)(INIT_ONCE*, void*, void**), void* parameter,
                        void** context);
__declspec(dllimport) DWORD WINAPI FlsAlloc(void(NTAPI* callback)(void*));
__declspec(dllimport) BOOL WINAPI FlsSetValue(DWORD index, void* value);
__declspec(dllimport) DWORD WINAPI TlsAlloc();
__declspec(dllimport) BOOL WINAPI TlsFree(DWORD index);
__declspec(dllimport) BOOL WINAPI TlsSetValue(DWORD index, void* value);
__declspec(dllimport) BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
}
#else
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

namespace qalloc {
namespace platform {

std::atomic<unsigned long> gSlot{kNoSlot};

static_assert(sizeof(SRWLOCK) == sizeof(void*), "Lock holds an SRWLOCK");

namespace {

// A reservation at an aligned address: the address a larger one found,
// asked for again once that is given back. Another thread may take the
// range in between; then the next try finds another.
constexpr int kReserveTries = 8;

INIT_ONCE gOnce{};  // INIT_ONCE_STATIC_INIT
DWORD gThreadEnd = FLS_OUT_OF_INDEXES;
void (*gThreadEnds)(void*) = nullptr;
bool gReady = false;

struct SetUpArguments {
    void (*threadEnds)(void*);
};

// The fiber-local value's callback: called with a thread's value when the
// thread ends (also when its last fiber is deleted).
void NTAPI OnThreadEnd(void* value) { gThreadEnds(value); }

BOOL CALLBACK SetUpOnce(INIT_ONCE*, void* arguments, void**) {
    gThreadEnds = static_cast<SetUpArguments*>(arguments)->threadEnds;
    // Pinned: a thread that used the library may end after a host's last
    // FreeLibrary, and then runs OnThreadEnd.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&gSlot), &self)) {
        return TRUE;
    }
    // The value is read from the thread environment block's first 64 slots.
    const DWORD slot = TlsAlloc();
    if (slot >= kNoSlot) {
        if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
        return TRUE;
    }
    gThreadEnd = FlsAlloc(OnThreadEnd);
    if (gThreadEnd == FLS_OUT_OF_INDEXES) {
        TlsFree(slot);
        return TRUE;
    }
    gSlot.store(slot, std::memory_order_release);
    gReady = true;
    return TRUE;
}

}  // namespace

void* Reserve(std::size_t bytes, std::size_t headBytes) noexcept {
    for (int i = 0; i < kReserveTries; ++i) {
        void* larger = VirtualAlloc(nullptr, 2 * bytes, MEM_RESERVE, PAGE_NOACCESS);
        if (!larger) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(larger);
        void* aligned = reinterpret_cast<void*>((start + bytes - 1) & ~(std::uintptr_t{bytes} - 1));
        VirtualFree(larger, 0, MEM_RELEASE);
        if (VirtualAlloc(aligned, bytes, MEM_RESERVE, PAGE_NOACCESS) == aligned) {
            if (Commit(aligned, headBytes)) return aligned;
            Release(aligned, bytes);
            return nullptr;
        }
    }
    return nullptr;
}

bool Commit(void* at, std::size_t bytes) noexcept {
    // Committed pages read as zero until written.
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) == at;
}

void Decommit(void* at, std::size_t bytes) noexcept { VirtualFree(at, bytes, MEM_DECOMMIT); }

void Release(void* at, std::size_t) noexcept { VirtualFree(at, 0, MEM_RELEASE); }

std::int64_t Now() noexcept { return static_cast<std::int64_t>(GetTickCount64()) * 1000000; }

namespace {

SRWLOCK* Srw(void*& lock) { return reinterpret_cast<SRWLOCK*>(&lock); }

}  // namespace

void Lock::Acquire() noexcept { AcquireSRWLockExclusive(Srw(lock_)); }

bool Lock::TryAcquire() noexcept { return TryAcquireSRWLockExclusive(Srw(lock_)) != 0; }

void Lock::Free() noexcept { ReleaseSRWLockExclusive(Srw(lock_)); }

// Windows has no fork: `forkLock` is for the POSIX build.
bool SetUp(void (*threadEnds)(void*), Lock*) noexcept {
    SetUpArguments arguments{threadEnds};
    InitOnceExecuteOnce(&gOnce, SetUpOnce, &arguments, nullptr);
    return gReady;
}

bool SetThreadValue(void* value) noexcept {
    if (!FlsSetValue(gThreadEnd, value)) return false;
    TlsSetValue(gSlot.load(std::memory_order_relaxed), value);
    return true;
}

void ClearThreadValue() noexcept { TlsSetValue(gSlot.load(std::memory_order_relaxed), nullptr); }

}  // namespace platform
}  // namespace qalloc
