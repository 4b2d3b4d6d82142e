// SPDX-License-Identifier: MIT
// The guide's promise ("The allocation library", per-thread state): a process
// that loads the allocation library late with dlopen, after other libraries
// took glibc's spare static TLS, is refused with "cannot allocate memory in
// static TLS block"; the same process started with
// GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096 has room.
//     malloc_static_tls <libQAlloc.so> <folder of the tls_hog plug-ins>
// A child fills the spare static TLS with plug-ins of 2048 down to 8 bytes
// (two of each size, each loaded while it fits), then opens the library;
// another child, started with the setting, opens the same plug-ins, then the
// library. Exit 0 when the first is refused with that message and the second
// loads it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kRefusal[] = "cannot allocate memory in static TLS block";
const char kSetting[] = "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096";

std::vector<std::string> Hogs(const std::string& folder) {
    std::vector<std::string> hogs;
    for (int bytes = 2048; bytes >= 8; bytes /= 2) {
        for (int copy = 1; copy <= 2; ++copy) {
            hogs.push_back(folder + "/libtls_hog_" + std::to_string(bytes) + "_" + std::to_string(copy) +
                           ".so");
        }
    }
    return hogs;
}

// In a child: opens the plug-ins (all of `hogs`, or with `greedy` those that
// fit, printing each), then the library; prints "loaded" or the refusal.
int Child(const char* library, const std::vector<std::string>& hogs, bool greedy) {
    for (const std::string& hog : hogs) {
        if (dlopen(hog.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            std::printf("hog %s\n", hog.c_str());
        } else if (!greedy) {
            std::printf("cannot open %s: %s\n", hog.c_str(), dlerror());
            return 1;
        }
    }
    if (dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        std::printf("loaded\n");
    } else {
        std::printf("refused: %s\n", dlerror());
    }
    return 0;
}

// Runs this program again as `mode` with `args`, under `environment` when
// given, and returns what it printed.
std::string Run(const char* self, std::vector<std::string> args, const char* environment) {
    int out[2];
    if (pipe(out) != 0) std::exit(2);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>(self)};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        char* env[] = {const_cast<char*>(environment), nullptr};
        execve(self, argv.data(), environment ? env : environ);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--fill") == 0) return Child(argv[2], Hogs(argv[3]), true);
    if (argc >= 3 && std::strcmp(argv[1], "--replay") == 0) {
        return Child(argv[2], std::vector<std::string>(argv + 3, argv + argc), false);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <libQAlloc.so> <folder of the tls_hog plug-ins>\n", argv[0]);
        return 2;
    }
    const char* self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = readlink(self, path, sizeof path - 1);
    if (n <= 0) return 2;
    path[n] = '\0';

    const std::string filled = Run(path, {"--fill", argv[1], argv[2]}, nullptr);
    std::printf("without the setting:\n%s", filled.c_str());
    if (filled.find(std::string("refused: ")) == std::string::npos ||
        filled.find(kRefusal) == std::string::npos) {
        std::printf(
            "FAILED: the library loaded, or was refused otherwise, after the spare static TLS was taken\n");
        return 1;
    }
    std::vector<std::string> replay{"--replay", argv[1]};
    for (size_t at = 0; (at = filled.find("hog ", at)) != std::string::npos;) {
        const size_t end = filled.find('\n', at);
        replay.push_back(filled.substr(at + 4, end - at - 4));
        at = end;
    }
    const std::string remedied = Run(path, replay, kSetting);
    std::printf("with %s:\n%s", kSetting, remedied.c_str());
    if (remedied.find("\nloaded\n") == std::string::npos && remedied.rfind("loaded\n", 0) != 0) {
        std::printf("FAILED: the setting did not make room for the library\n");
        return 1;
    }
    return 0;
}
