// SPDX-License-Identifier: MIT
// A host that gives the memory tools something to find, built against the
// installed package with a sanitizer (scripts/memtools-test.sh):
//     tool_host leak               reads three values as text and never
//                                  releases the texts, then exits normally
//     tool_host use-after-remove   calls a property after RemoveProperty
//     tool_host threads            8 threads, each with containers of its
//                                  own, and one container handed between
//                                  them under a lock; exits 0 when every
//                                  value read back is right
#include <CustomProperties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const unsigned int kKey = 7;

// The text of `name`, in a block the caller releases with ffree; null on failure.
char* TextOf(CustomPropertyContainer& container, unsigned int key, const char* name) {
    CustomProperty* property = container.GetProperty(key, name);
    char* text = nullptr;
    return property && property->GetValue(&text) ? text : nullptr;
}

// Not inlined, so that no copy of a lost pointer stays in main's frame.
__attribute__((noinline)) int LeakTexts(CustomPropertyContainer& container) {
    int leaked = 0;
    for (const char* name : {"count", "price", "label"}) leaked += TextOf(container, kKey, name) != nullptr;
    return leaked;
}

int Leak() {
    CustomPropertyContainer* container = CustomPropertyContainer::Create();
    if (!container || !container->AddProperty(kKey, "count", 12) ||
        !container->AddProperty(kKey, "price", 19.5) || !container->AddProperty(kKey, "label", "twelve")) {
        std::printf("FAILED: setting up\n");
        return 1;
    }
    const int leaked = LeakTexts(*container);
    delete container;
    std::printf("left %d texts unreleased\n", leaked);
    return leaked == 3 ? 0 : 1;
}

int UseAfterRemove() {
    CustomPropertyContainer* container = CustomPropertyContainer::Create();
    if (!container || !container->AddProperty(kKey, "label", "twelve")) return 1;
    CustomProperty* property = container->GetProperty(kKey, "label");
    if (!property || !container->RemoveProperty(kKey, "label")) return 1;
    std::printf("the removed property's name: %s\n", property->GetName());
    delete container;
    return 0;
}

// One thread's work: containers of its own, built, read, changed, and
// destroyed, and now and then a turn at the shared container.
bool Work(int thread, CustomPropertyContainer& shared, std::mutex& lock) {
    bool ok = true;
    char name[32];
    for (int round = 0; round < 40; ++round) {
        CustomPropertyContainer* own = CustomPropertyContainer::Create();
        if (!own) return false;
        for (unsigned int key = 0; key < 8; ++key) {
            for (int i = 0; i < 8; ++i) {
                std::snprintf(name, sizeof name, "p%d", i);
                ok &= own->AddProperty(key, name, thread * 1000 + i) &&
                      own->AddProperty(key + 100, name, "text");
            }
        }
        // The host writes into the texts it is handed, as it may.
        for (int i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "p%d", i);
            char* text = TextOf(*own, 3, name);
            ok &= text && std::atoi(text) == thread * 1000 + i;
            if (text) text[0] = '#';
            void* block = text;
            ffree(&block);
        }
        CustomPropertyIterator* walk = own->CreateIterator(100);
        ok &= walk && walk->GetCount() == 8u;
        delete walk;
        ok &= own->RemoveAllProperties(5) && own->RemoveProperty(105, "p3");
        delete own;

        std::lock_guard<std::mutex> turn(lock);
        std::snprintf(name, sizeof name, "t%d.%d", thread, round);
        ok &= shared.AddProperty(kKey, name, round);
        // What the thread before added, read, then taken away.
        std::snprintf(name, sizeof name, "t%d.%d", (thread + 7) % 8, round);
        if (CustomProperty* earlier = shared.GetProperty(kKey, name)) {
            char* text = nullptr;
            ok &= earlier->GetValue(&text) && std::atoi(text) == round;
            void* block = text;
            ffree(&block);
            ok &= shared.RemoveProperty(kKey, name);
        }
    }
    return ok;
}

int Threads() {
    CustomPropertyContainer* shared = CustomPropertyContainer::Create();
    if (!shared) return 1;
    std::mutex lock;
    bool results[8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { results[t] = Work(t, *shared, lock); });
    for (std::thread& thread : threads) thread.join();
    delete shared;
    int failed = 0;
    for (bool ok : results) failed += !ok;
    std::printf("8 threads: %d failed\n", failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "leak") == 0) return Leak();
    if (argc == 2 && std::strcmp(argv[1], "use-after-remove") == 0) return UseAfterRemove();
    if (argc == 2 && std::strcmp(argv[1], "threads") == 0) return Threads();
    std::fprintf(stderr, "usage: %s leak|use-after-remove|threads\n", argv[0]);
    return 2;
}
