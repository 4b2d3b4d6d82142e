// SPDX-License-Identifier: MIT
// The component as a Windows module: loading and unloading it, its entry
// routine, threads after load, and the version resources of the three DLLs.
// The module loaded is the component's test build (the same objects as
// CustomProperties.dll, over the host libraries' test builds, which count
// requests). This program refers to no symbol of it, so the library is
// loaded only by the tests themselves.
#include <CustomProperties.h>
#include <QAllocTesting.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char kLibrary[] = CP_TEST_LIBRARY;

using CreateFunction = CustomPropertyContainer* (*)();

CreateFunction FindCreate(HMODULE module) {
    return reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "_ZN23CustomPropertyContainer6CreateEv")));
}

TEST(WindowsModule, LoadsAndUnloadsWithoutMakingOrReleasingAnything) {
    ASSERT_EQ(GetModuleHandleA(kLibrary), nullptr) << "loaded before the test";
    const unsigned long requests = QAllocRequests();
    const long live = QAllocLiveBlocks();

    HMODULE module = LoadLibraryA(kLibrary);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    EXPECT_EQ(QAllocRequests(), requests) << "loading allocated";

    CreateFunction create = FindCreate(module);
    ASSERT_NE(create, nullptr);
    CustomPropertyContainer* kept = create();
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->AddProperty(1, "kept", 1L));
    const long liveWithContainer = QAllocLiveBlocks();
    EXPECT_GT(liveWithContainer, live);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA(kLibrary), nullptr) << "still loaded";
    // A container the host did not destroy stays as it is. Its code is gone
    // with the library, so it can no longer be deleted: its blocks stay.
    EXPECT_EQ(QAllocLiveBlocks(), liveWithContainer) << "unloading released storage";
}

struct ThreadWork {
    CreateFunction create;
    bool done;
};

DWORD WINAPI UseLibrary(LPVOID p) {
    auto* work = static_cast<ThreadWork*>(p);
    CustomPropertyContainer* c = work->create();
    if (!c) return 1;
    short out = 0;
    work->done = c->AddProperty(2, "in a thread", short(5)) &&
                 c->GetProperty(2, "in a thread")->GetValue(&out) && out == 5;
    delete c;
    return 0;
}

// The entry routine reports success for thread notifications too (the
// loader sends none once DisableThreadLibraryCalls is in force), and threads
// started after the load use the library.
TEST(WindowsModule, EntryRoutineAndThreadsAfterLoad) {
    HMODULE module = LoadLibraryA(kLibrary);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();

    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    const auto entry =
        reinterpret_cast<Entry>(reinterpret_cast<const void*>(base + nt->OptionalHeader.AddressOfEntryPoint));
    EXPECT_TRUE(entry(module, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(entry(module, DLL_THREAD_DETACH, nullptr));

    ThreadWork work{FindCreate(module), false};
    ASSERT_NE(work.create, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, UseLibrary, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(work.done);
    CloseHandle(thread);

    EXPECT_TRUE(FreeLibrary(module));
}

// Reads one string of a module's version resource (language 0409, Unicode).
std::string VersionString(const std::string& buffer, const char* name) {
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(buffer.data(), path.c_str(), &value, &size) || size == 0) return "";
    return static_cast<const char*>(value);
}

// The folder of this program, where the build puts every DLL; with the
// trailing backslash.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

TEST(WindowsModule, EveryDllCarriesTheProjectsVersion) {
    const std::string version = std::to_string(CUSTOMPROPERTIES_VERSION_MAJOR) + "." +
                                std::to_string(CUSTOMPROPERTIES_VERSION_MINOR) + "." +
                                std::to_string(CUSTOMPROPERTIES_VERSION_PATCH);
    for (const char* dll : {"CustomProperties.dll", "Varix.dll", "QAlloc.dll"}) {
        SCOPED_TRACE(dll);
        const std::string file = ProgramFolder() + dll;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in " << file;
        std::string buffer(size, '\0');
        ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, &buffer[0]));

        void* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\", &fixed, &fixedSize));
        ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        EXPECT_EQ(HIWORD(info->dwFileVersionMS), CUSTOMPROPERTIES_VERSION_MAJOR);
        EXPECT_EQ(LOWORD(info->dwFileVersionMS), CUSTOMPROPERTIES_VERSION_MINOR);
        EXPECT_EQ(HIWORD(info->dwFileVersionLS), CUSTOMPROPERTIES_VERSION_PATCH);
        EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));

        EXPECT_EQ(VersionString(buffer, "FileVersion"), version);
        EXPECT_EQ(VersionString(buffer, "ProductName"), "CustomProperties");
        EXPECT_EQ(VersionString(buffer, "OriginalFilename"), dll);
        EXPECT_FALSE(VersionString(buffer, "FileDescription").empty());
    }
}

}  // namespace
