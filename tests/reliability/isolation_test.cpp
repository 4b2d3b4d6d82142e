// SPDX-License-Identifier: MIT
// Isolation between containers: several threads at once, each with its own
// container, owner and iterators, and none may see another's work. Under
// ThreadSanitizer (the tsan preset) this also shows that the component and
// the stand-ins keep no hidden shared state.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include "ReliabilitySupport.h"
#include "support/AllocationTesting.h"

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using cptest::TestOwner;
using cptest::TextOf;

constexpr int kThreads = 8;
constexpr int kRounds = 60;

// Collects what went wrong in one thread; checked on the main thread, since
// assertions from other threads are not portable across GoogleTest builds.
struct Errors {
    std::vector<std::string> list;
    void Check(bool ok, int round, const char* what) {
        if (!ok && list.size() < 20) list.push_back("round " + std::to_string(round) + ": " + what);
    }
};

// One thread's life: a container of its own, filled, read, walked, changed
// and emptied in a mix that every thread repeats with its own values.
void Work(int thread, Errors& errors) {
    std::mt19937 random(static_cast<unsigned>(thread) * 7919u + 1u);  // random start value per thread
    const std::string tag = "t" + std::to_string(thread);
    for (int round = 0; round < kRounds; ++round) {
        CustomPropertyContainer* c = CustomPropertyContainer::Create();
        if (!c) {
            errors.Check(false, round, "Create gave null");
            return;
        }
        TestOwner owner(c);
        const unsigned int key = random() % 4;
        const int base = thread * 100000 + round;

        // Every value type, one name each, under two keys.
        const std::string names[] = {"", "a", "A", "ab", "b", "\xE9t\xE9", "a-name-longer-than-fifteen"};
        for (unsigned int k : {key, key + 10}) {
            errors.Check(c->AddProperty(k, names[0].c_str(), true), round, "add bool");
            errors.Check(c->AddProperty(k, names[1].c_str(), static_cast<short>(thread)), round, "add short");
            errors.Check(c->AddProperty(k, names[2].c_str(), base), round, "add int");
            errors.Check(c->AddProperty(k, names[3].c_str(), static_cast<long>(base) + 1), round, "add long");
            errors.Check(c->AddProperty(k, names[4].c_str(), base + 0.5), round, "add double");
            errors.Check(c->AddProperty(k, names[5].c_str(), tag.c_str()), round, "add text");
            Varix* v = CreateVarix(tag.c_str(), VARIX_COPY);
            errors.Check(v && c->AddProperty(k, names[6].c_str(), static_cast<const Varix*>(v)), round,
                         "add Varix");
            delete v;
            errors.Check(!c->AddProperty(k, names[2].c_str(), 1), round, "a taken name was added");
        }

        // Reads and writes through the owner.
        int i = 0;
        errors.Check(GetCustomPropertyValue(&owner, key, "A", &i) && i == base, round, "read int");
        errors.Check(SetCustomPropertyValue(&owner, key, "A", base * 2), round, "write int");
        long l = 0;
        errors.Check(GetCustomPropertyValue(&owner, key, "A", &l) && l == base * 2L, round, "read back");
        char* text = nullptr;
        errors.Check(GetCustomPropertyValue(&owner, key, "\xE9t\xE9", &text) && text && text == tag, round,
                     "read text");
        ffree(reinterpret_cast<void**>(&text));
        Varix* copy = nullptr;
        errors.Check(GetCustomPropertyValue(&owner, key, "b", &copy) && copy, round, "read Varix");
        double d = 0;
        errors.Check(copy && copy->GetDouble(&d, 0, 0) && d == base + 0.5, round, "Varix copy value");
        errors.Check(SetCustomPropertyValue(&owner, key + 10, "b", copy), round, "write Varix");
        delete copy;

        // A walk in name order that removes what it has passed.
        CustomPropertyIterator* it = c->CreateIterator(key);
        errors.Check(it && it->GetCount() == 7, round, "count before the walk");
        if (it) {
            std::string previous;
            bool first = true;
            unsigned int seen = 0;
            while (CustomProperty* p = it->Next()) {
                const std::string name = p->GetName();
                errors.Check(first || previous < name, round, "walk out of name order");
                errors.Check(TextOf(p) != "<no text>", round, "walk text");
                if (random() % 2) errors.Check(c->RemoveProperty(key, name.c_str()), round, "remove in walk");
                previous = name;
                first = false;
                ++seen;
            }
            errors.Check(seen == 7, round, "walk missed properties");
            it->Reset();
        }
        CustomPropertyIterator* other = c->CreateIterator(key + 10);
        errors.Check(other && other->Next() != nullptr, round, "second key's walk");
        errors.Check(c->RemoveAllProperties(key), round, "remove all");
        if (it) {
            it->Reset();
            errors.Check(it->Next() == nullptr && it->GetCount() == 0, round, "walk after remove all");
        }
        CustomProperty* kept = c->GetProperty(key + 10, "\xE9t\xE9");
        errors.Check(kept && TextOf(kept) == tag, round, "other key kept its value");

        // The container goes first; its iterators are destroyed afterwards.
        delete c;
        delete it;
        delete other;
    }
}

class Isolation : public cptest::LeakCheckedTest {};

TEST_F(Isolation, ContainersOnSeveralThreadsAtOnceDoNotMeet) {
    std::vector<Errors> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, t, std::ref(errors[t]));
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& e : errors[t].list) ADD_FAILURE() << "thread " << t << ", " << e;
    }
}

}  // namespace
