// SPDX-License-Identifier: MIT
// The component of an MSVC-ABI build as a Windows module (its test build: the
// objects of CustomProperties.dll over the host libraries' test builds, which
// count requests): loading it runs its entry routine, DllMain, which makes and
// releases nothing; the factory is found by its decorated name; a thread
// started after the load uses the library; unloading releases nothing either.
// This program refers to no symbol of the component, so only the checks load
// it. Returns the number of failed checks.
#include <CustomProperties.h>
#include <QAllocTesting.h>

#include "AbiCheck.h"
#include "ModuleHost.h"

namespace {

const char kLibrary[] = CP_TEST_LIBRARY;

using modulehost::CreateFunction;
using modulehost::FindCreate;

void LoadAndUnloadMakeAndReleaseNothing() {
    abicheck::Section() = "load and unload";
    CHECK(GetModuleHandleA(kLibrary) == nullptr);
    const unsigned long requests = QAllocRequests();
    void* module = LoadLibraryA(kLibrary);
    CHECK(module != nullptr);
    if (!module) return;
    CHECK(QAllocRequests() == requests);
    CreateFunction create = FindCreate(module);
    CHECK(create != nullptr);
    CustomPropertyContainer* kept = create ? create() : nullptr;
    CHECK(kept != nullptr && kept->AddProperty(1, "kept", 1L));
    const long live = QAllocLiveBlocks();
    CHECK(FreeLibrary(module) != 0);
    CHECK(GetModuleHandleA(kLibrary) == nullptr);
    // A container the host did not destroy stays as it was; with its code
    // gone it can no longer be deleted.
    CHECK(QAllocLiveBlocks() == live);
}

struct ThreadWork {
    CreateFunction create;
    bool done;
};

unsigned long __stdcall UseLibrary(void* parameter) {
    auto* work = static_cast<ThreadWork*>(parameter);
    CustomPropertyContainer* c = work->create();
    if (!c) return 1;
    short out = 0;
    CustomProperty* p =
        c->AddProperty(2, "in a thread", static_cast<short>(5)) ? c->GetProperty(2, "in a thread") : nullptr;
    work->done = p && p->GetValue(&out) && out == 5;
    delete c;
    return 0;
}

void ThreadsAfterTheLoadUseTheLibrary() {
    abicheck::Section() = "thread after load";
    void* module = LoadLibraryA(kLibrary);
    CHECK(module != nullptr);
    if (!module) return;
    const long live = QAllocLiveBlocks();
    ThreadWork work{FindCreate(module), false};
    CHECK(work.create != nullptr);
    if (work.create) {
        void* thread = CreateThread(nullptr, 0, UseLibrary, &work, 0, nullptr);
        CHECK(thread != nullptr);
        if (thread) {
            CHECK(WaitForSingleObject(thread, 60000) == 0);
            CloseHandle(thread);
        }
        CHECK(work.done);
        CHECK(QAllocLiveBlocks() == live);
    }
    CHECK(FreeLibrary(module) != 0);
}

}  // namespace

int main() {
    LoadAndUnloadMakeAndReleaseNothing();
    ThreadsAfterTheLoadUseTheLibrary();
    printf("%s: %d failed check(s)\n", abicheck::Failures() == 0 ? "passed" : "FAILED", abicheck::Failures());
    return abicheck::Failures();
}
