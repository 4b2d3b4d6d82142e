// SPDX-License-Identifier: MIT
// Fork while threads allocate:
//     malloc_fork [forks] [seconds a child may go without progress]     (2,000 and 10 by default)
// Eight threads add, remove and hand over properties, and take and release
// blocks of 1 to 256 bytes, some released by another thread, while the main
// thread forks. Each child makes a store, adds 1,000 properties, reads a
// text, deletes the store and forks once more; the grandchild allocates a
// little too. A child writes a byte to a pipe after each step: one that
// sends none for the time given is killed and counted as hung, however long
// a loaded machine makes its whole work take. Fails on any hung or failed child, and when the
// threads' own stores or blocks come out wrong.
#include <CustomProperties.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "PackedBlock.h"
#include "ProcessFigures.h"
#include "Stores.h"

namespace {

using malloc_tests::Pack;
using malloc_tests::ReleasePacked;
using malloc_tests::Shape;

constexpr int kThreads = 8;
constexpr unsigned kKept = 50;        // names each thread keeps in its own store
constexpr unsigned kHandedSize = 20;  // properties of a store handed to another thread
constexpr int kMaxChildren = 64;      // alive at once
constexpr double kForkSeconds = 200;  // no fork after that: a loaded machine forks fewer
constexpr int kGrandchildExit = 10;   // a child exits with this + its grandchild's failed code

std::array<std::atomic<CustomPropertyContainer*>, 16> gHanded{};
std::array<std::atomic<std::uint64_t>, 64> gBlocks{};
std::atomic<bool> gStop{false};

struct Tally {
    long made = 0;      // stores handed on
    long received = 0;  // stores taken from another thread and checked
    bool ok = true;
    const char* fault = nullptr;
};

void Note(Tally& tally, bool kept, const char* fault) {
    if (!kept && tally.ok) {
        tally.ok = false;
        tally.fault = fault;
    }
}

bool CheckHanded(CustomPropertyContainer& store) {
    CustomProperty* from = store.GetProperty(0, "from");
    int serial = -1;
    if (!from || !from->GetValue(&serial)) return false;
    return Check(store, Shape{1, kHandedSize, 4, 0, static_cast<unsigned>(serial)});
}

void Work(int thread, Tally& tally) {
    std::minstd_rand random(static_cast<unsigned>(thread) + 1);
    CustomPropertyContainer* mine = CustomPropertyContainer::Create();
    Note(tally, mine != nullptr, "Create refused");
    if (!mine) return;
    const auto key = static_cast<unsigned>(thread) + 1;
    long round = 0;
    while (!gStop.load(std::memory_order_relaxed)) {
        // The own store: names taken in turn, the oldest removed first.
        const malloc_tests::Name name(static_cast<unsigned>(round % kKept));
        if (round >= static_cast<long>(kKept)) {
            CustomProperty* old = mine->GetProperty(key, name.text);
            int value = -1;
            Note(tally, old && old->GetValue(&value) && value == static_cast<int>(round - kKept),
                 "own store lost a value");
            Note(tally, mine->RemoveProperty(key, name.text), "RemoveProperty failed");
        }
        Note(tally, mine->AddProperty(key, name.text, static_cast<int>(round)), "AddProperty refused");

        // A store for whichever thread comes next to its slot.
        if (round % 4 == 0) {
            CustomPropertyContainer* handed = CustomPropertyContainer::Create();
            const unsigned serial = static_cast<unsigned>(thread * 1000000 + round) % 1000000000u;
            const bool filled = handed && handed->AddProperty(0, "from", static_cast<int>(serial)) &&
                                Fill(*handed, Shape{1, kHandedSize, 4, 0, serial});
            Note(tally, filled, "handed store refused a property");
            if (filled) {
                ++tally.made;
                CustomPropertyContainer* taken = gHanded[random() % gHanded.size()].exchange(handed);
                if (taken) {
                    Note(tally, CheckHanded(*taken), "a handed store came out wrong");
                    ++tally.received;
                    delete taken;
                }
            } else {
                delete handed;
            }
        }

        // Blocks, one in four released by another thread.
        for (int i = 0; i < 4; ++i) {
            const unsigned size = 1 + static_cast<unsigned>(random() % 256);
            void* block = nullptr;
            falloc_(size, &block, true, true);  // the block tells; the checking build's result lies
            if (!block) {
                Note(tally, false, "falloc_ refused");
                continue;
            }
            const std::uint64_t packed = Pack(block, size);
            malloc_tests::WritePattern(packed);
            const std::uint64_t other = i == 0 ? gBlocks[random() % gBlocks.size()].exchange(packed) : packed;
            Note(tally, ReleasePacked(other), "a block's bytes changed");
        }
        ++round;
    }
    for (long r = round < static_cast<long>(kKept) ? 0 : round - kKept; r < round; ++r) {
        CustomProperty* kept =
            mine->GetProperty(key, malloc_tests::Name(static_cast<unsigned>(r % kKept)).text);
        int value = -1;
        Note(tally, kept && kept->GetValue(&value) && value == static_cast<int>(r), "own store lost a value");
    }
    CustomPropertyIterator* walk = mine->CreateIterator(key);
    Note(tally, walk && walk->GetCount() == (round < static_cast<long>(kKept) ? round : kKept),
         "own store's count changed");
    delete walk;
    delete mine;
}

// The grandchild's share: a few blocks and a small store.
int Grandchild() {
    void* blocks[8] = {};
    for (unsigned i = 0; i < 8; ++i) {
        falloc_(8 + 24 * i, &blocks[i], true, true);
        if (!blocks[i]) return 1;
    }
    CustomPropertyContainer* store = CustomPropertyContainer::Create();
    const Shape shape{2, 5, 2, 0, 0};
    const bool ok = store && Fill(*store, shape) && Check(*store, shape);
    delete store;
    for (void*& block : blocks) ffree(&block);
    return ok ? 0 : 2;
}

// What a child does, writing a byte to `beat` after each step; its exit
// code says what failed.
int Child(int beat) {
    const auto step = [beat] { return write(beat, "", 1) == 1; };
    CustomPropertyContainer* store = CustomPropertyContainer::Create();
    if (!store) return 1;
    const Shape shape{100, 10, 5, 0, 0};
    for (unsigned first = 0; first < shape.keys; first += 10) {
        if (!Fill(*store, Shape{10, shape.names, shape.textEvery, 0, first}) || !step()) return 2;
    }
    if (!Holds(*store, shape, 42, 0)) return 3;  // a text
    delete store;
    if (!step()) return 7;
    const pid_t grandchild = fork();
    if (grandchild < 0) return 4;
    if (grandchild == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(Grandchild());
    }
    int status = 0;
    if (waitpid(grandchild, &status, 0) != grandchild) return 5;
    if (!WIFEXITED(status)) return 6;
    return WEXITSTATUS(status) == 0 ? 0 : kGrandchildExit + WEXITSTATUS(status);
}

struct Running {
    pid_t pid;
    int beats;  // the reading end of the child's pipe
    double deadline;
};

struct Outcome {
    long hung = 0;
    long failed = 0;
    int firstFailure = 0;  // exit code, or 128 + signal
};

// Reaps what has ended and kills what sent no beat by its deadline (the
// child's process group, its grandchild too); waits until at most `left` run.
void Reap(std::vector<Running>& running, Outcome& outcome, std::size_t left, double seconds) {
    for (bool first = true; first || running.size() > left; first = false) {
        for (std::size_t i = 0; i < running.size();) {
            char beats[64];
            while (read(running[i].beats, beats, sizeof beats) > 0)
                running[i].deadline = malloc_tests::Now() + seconds;
            int status = 0;
            pid_t done = waitpid(running[i].pid, &status, WNOHANG);
            if (done == 0 && malloc_tests::Now() > running[i].deadline) {
                kill(-running[i].pid, SIGKILL);
                kill(running[i].pid, SIGKILL);
                done = waitpid(running[i].pid, &status, 0);
                ++outcome.hung;
            } else if (done == running[i].pid) {
                const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                if (code != 0) {
                    if (!outcome.failed) outcome.firstFailure = code;
                    ++outcome.failed;
                }
            }
            if (done != 0) {
                close(running[i].beats);
                running[i] = running.back();
                running.pop_back();
            } else {
                ++i;
            }
        }
        if (running.size() > left) usleep(200);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long forks = malloc_tests::CountArgument(argc, argv, 1, 2000);
    const long seconds = malloc_tests::CountArgument(argc, argv, 2, 10);
    if (!malloc_tests::WordsPack()) return 1;
    std::array<Tally, kThreads> tallies{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, t, std::ref(tallies[t]));

    std::vector<Running> running;
    running.reserve(kMaxChildren);
    Outcome outcome;
    long forkFailures = 0;
    const double start = malloc_tests::Now();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    long forked = 0;
    // Ends within CTest's time even when every child hangs.
    for (; forked < forks && malloc_tests::Now() - start < kForkSeconds; ++forked) {
        Reap(running, outcome, kMaxChildren - 1, static_cast<double>(seconds));
        int ends[2];
        if (pipe2(ends, O_NONBLOCK) != 0) {
            ++forkFailures;
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            // Killed with the parent, should that be stopped before it reaps the child.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            close(ends[0]);
            _exit(Child(ends[1]));
        }
        close(ends[1]);
        if (child < 0) {
            close(ends[0]);
            ++forkFailures;
            continue;
        }
        setpgid(child, child);
        running.push_back(Running{child, ends[0], malloc_tests::Now() + static_cast<double>(seconds)});
    }
    Reap(running, outcome, 0, static_cast<double>(seconds));
    const double took = malloc_tests::Now() - start;
    gStop = true;
    for (std::thread& thread : threads) thread.join();

    long made = 0;
    long received = 0;
    const char* fault = nullptr;
    for (const Tally& tally : tallies) {
        made += tally.made;
        received += tally.received;
        if (!tally.ok && !fault) fault = tally.fault;
    }
    for (auto& slot : gHanded) {
        if (CustomPropertyContainer* left = slot.exchange(nullptr)) {
            if (!CheckHanded(*left) && !fault) fault = "a handed store came out wrong";
            ++received;
            delete left;
        }
    }
    bool blocksOk = true;
    for (auto& slot : gBlocks) blocksOk &= ReleasePacked(slot.exchange(0));
    if (!blocksOk && !fault) fault = "a handed block's bytes changed";
    if (made != received && !fault) fault = "handed stores were lost";

    std::printf(
        "fork: %ld children in %.1f s: %ld hung (killed after %ld s without a beat), %ld failed (first: code "
        "%d), "
        "%ld forks refused; threads handed on %ld stores, %ld came back\n",
        forked, took, outcome.hung, seconds, outcome.failed, outcome.firstFailure, forkFailures, made,
        received);
    int result = 0;
    if (outcome.hung != 0) {
        std::printf("FAILED: %ld of %ld children hung (bound: 0)\n", outcome.hung, forked);
        result = 1;
    }
    if (forked < forks) std::printf("(%ld of %ld forks within %.0f s)\n", forked, forks, kForkSeconds);
    if (outcome.failed != 0 || forkFailures != 0) {
        std::printf("FAILED: %ld of %ld children failed, %ld forks refused (bound: 0)\n", outcome.failed,
                    forked, forkFailures);
        result = 1;
    }
    if (fault) {
        std::printf("FAILED: in the parent: %s\n", fault);
        result = 1;
    }
    return result;
}
