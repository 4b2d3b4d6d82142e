// SPDX-License-Identifier: MIT
// The benchmark workloads of each shape, and the stores built from them.
#include "Workload.h"

#include "NameSets.h"

#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#  include <malloc.h>
#endif
#include <set>
#include <utility>

namespace cpbench {

namespace {

// splitmix64: small, fast and the same on every run and platform.
class Random {
public:
    // Equal seeds give equal sequences, so two workloads of one shape hold the same data.
    explicit Random(std::uint64_t start) : state_(start) {}
    std::uint64_t Next() {
        // Only the fixed step reaches state_; the mixing below works on the copy z.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, as the remainder would then divide by zero.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

std::string RandomName(Random& random, int length) {
    std::string s(static_cast<std::size_t>(length), 'a');
    for (char& c : s) c = static_cast<char>('a' + random.Below(26));
    return s;
}

// `count` distinct names of `length` bytes, none of them in `taken`.
std::vector<std::string> DistinctNames(Random& random, std::size_t count, int length,
                                       std::set<std::string>& taken) {
    // Keeps drawing until enough new names turn up, so the length must allow them: one letter
    // gives 26 names, enough for two lists of at most 13.
    std::vector<std::string> out;
    while (out.size() < count) {
        std::string s = RandomName(random, length);
        // insert copies s, so s is still whole when it moves into the result; second is false for
        // a name already drawn for this or an earlier list.
        if (taken.insert(s).second) out.push_back(std::move(s));
    }
    return out;
}

// Text values are 24 bytes: longer than any short-string buffer, so the peer
// pays for its copies as the component does.
std::string TextValue(const char* tag, std::size_t j) {
    char buffer[32];
    // Zero padding keeps the values of one tag equally long: "text" and 3 give 4 + 1 + 17 = 22
    // characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%s-%017zu", tag, j);
    return buffer;
}

// Stops the run in every build type, unlike assert, so no benchmark measures a partly filled
// store.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark workload: %s\n", what);
        std::abort();
    }
}

}  // namespace

Workload::Workload(Shape s) : shape(s) {
    // The set's name is not part of the seed, and its branch below draws nothing, so name sets
    // with equal counts share keys and probe positions. All data comes from this one sequence: an
    // added draw changes everything drawn after it.
    Random random(0xC0FFEE12ull + static_cast<std::uint64_t>(s.keys) * 1000003u +
                  static_cast<std::uint64_t>(s.names) * 101u + static_cast<std::uint64_t>(s.length));
    const auto K = static_cast<std::size_t>(s.keys);
    const auto N = static_cast<std::size_t>(s.names);

    std::set<unsigned int> usedKeys;
    while (keys.size() < K) {
        const auto key = static_cast<unsigned int>(random.Next() >> 32);
        if (usedKeys.insert(key).second) keys.push_back(key);
    }
    if (s.set) {
        NameSet set = MakeNameSet(s.set, N);
        Check(set.names.size() == N && set.missing.size() == N, "a name set of the wrong size");
        names = std::move(set.names);
        missing = std::move(set.missing);
    } else {
        // One set serves both calls, which keeps the missing names apart from the present ones.
        std::set<std::string> taken;
        names = DistinctNames(random, N, s.length, taken);
        missing = DistinctNames(random, N, s.length, taken);
    }
    // Every j gets a text so that the name number indexes directly, though the stores use only
    // those of Kind::Text (2, 5, 8 and so on).
    for (std::size_t j = 0; j < N; ++j) texts.push_back(TextValue("text", j));
    writes[0] = TextValue("next", 0);
    writes[1] = TextValue("next", 1);

    // Groups name numbers by kind: five names give {0, 3}, {1, 4} and {2}. The pick below needs
    // all three lists filled, so a shape needs at least three names.
    std::vector<std::size_t> byKind[3];
    for (std::size_t j = 0; j < N; ++j) byKind[static_cast<int>(KindOf(j))].push_back(j);
    for (std::size_t i = 0; i < kProbes; ++i) {
        const unsigned int key = keys[random.Below(K)];
        // Probes point into the strings of names and missing, so neither vector may change from
        // here on.
        hits.push_back({key, names[random.Below(N)].c_str()});
        misses.push_back({key, missing[random.Below(N)].c_str()});
        auto pick = [&](Kind kind) {
            const auto& list = byKind[static_cast<int>(kind)];
            return names[list[random.Below(list.size())]].c_str();
        };
        longs.push_back({key, pick(Kind::Long)});
        doubles.push_back({key, pick(Kind::Double)});
        textual.push_back({key, pick(Kind::Text)});
        // An index into keys, not a key itself.
        walkKeys.push_back(random.Below(K));
    }
}

// owner_ only borrows the container, so it is deleted here; the peer and the floor free
// themselves.
Workload::~Workload() { delete container_; }

// The static type of the value selects the AddProperty overload; ok starts false, so a kind
// without a case would fail the check.
void Workload::AddOriginal(CustomPropertyContainer& c, unsigned int key, std::size_t j) const {
    const char* name = names[j].c_str();
    bool ok = false;
    switch (KindOf(j)) {
        case Kind::Long:
            ok = c.AddProperty(key, name, LongValue(j));
            break;
        case Kind::Double:
            ok = c.AddProperty(key, name, DoubleValue(j));
            break;
        case Kind::Text:
            ok = c.AddProperty(key, name, texts[j].c_str());
            break;
    }
    Check(ok, "AddProperty failed");
}

PeerValue Workload::OriginalPeerValue(std::size_t j) const {
    switch (KindOf(j)) {
        case Kind::Long:
            return LongValue(j);
        case Kind::Double:
            return DoubleValue(j);
        case Kind::Text:
            break;
    }
    return texts[j];
}

// The caller owns the result and must delete it.
CustomPropertyContainer* Workload::BuildContainer() const {
    CustomPropertyContainer* c = CustomPropertyContainer::Create();
    Check(c != nullptr, "Create failed");
    // Every key's set first, so the sets lie side by side in memory; then
    // the properties, key by key.
    for (unsigned int key : keys) delete c->CreateIterator(key);
    for (unsigned int key : keys) {
        for (std::size_t j = 0; j < names.size(); ++j) AddOriginal(*c, key, j);
    }
    return c;
}

std::unique_ptr<Peer> Workload::BuildPeer() const {
    auto peer = std::make_unique<Peer>();
    peer->reserve(keys.size());
    // Creates an empty set for every key before any is filled, the same order as in
    // BuildContainer.
    for (unsigned int key : keys) (*peer)[key];
    for (unsigned int key : keys) {
        PeerSet& set = (*peer)[key];
        for (std::size_t j = 0; j < names.size(); ++j) set.emplace(names[j], OriginalPeerValue(j));
    }
    return peer;
}

std::unique_ptr<Floor> Workload::BuildFloor() const {
    auto floor = std::make_unique<Floor>();
    // One entry per name, with no item keys and a long for every kind.
    for (std::size_t j = 0; j < names.size(); ++j) floor->emplace(names[j], LongValue(j));
    return floor;
}

CustomPropertyContainer& Workload::Container() {
    if (!container_) {
        container_ = BuildContainer();
        // The owner must follow each change of container_, or GetInterface would answer with an
        // old pointer.
        owner_.Attach(container_);
    }
    return *container_;
}

Owner& Workload::TheOwner() {
    // Called for its side effect: without it the owner could still answer null.
    Container();
    return owner_;
}

Peer& Workload::ThePeer() {
    if (!peer_) peer_ = BuildPeer();
    return *peer_;
}

Floor& Workload::TheFloor() {
    if (!floor_) floor_ = BuildFloor();
    return *floor_;
}

CustomPropertyContainer* Workload::TakeContainer() {
    // A container built here is never stored, so the caller is its sole owner either way.
    CustomPropertyContainer* c = container_ ? container_ : BuildContainer();
    container_ = nullptr;
    owner_.Attach(nullptr);
    return c;
}

// Moving out leaves peer_ null, which makes the next ThePeer build again.
std::unique_ptr<Peer> Workload::TakePeer() { return peer_ ? std::move(peer_) : BuildPeer(); }

std::unique_ptr<Floor> Workload::TakeFloor() { return floor_ ? std::move(floor_) : BuildFloor(); }

// Keys, names and probes stay, so rebuilt stores get the same contents.
void Workload::DropStores() {
    delete container_;
    container_ = nullptr;
    owner_.Attach(nullptr);
    peer_.reset();
    floor_.reset();
}

void Workload::RefillContainer(unsigned int key) {
    CustomPropertyContainer& c = Container();
    // Must come first: adding a name that is still present is refused, and AddOriginal would
    // abort.
    c.RemoveAllProperties(key);
    for (std::size_t j = 0; j < names.size(); ++j) AddOriginal(c, key, j);
}

void Workload::RefillPeer(unsigned int key) {
    PeerSet& set = ThePeer()[key];
    // emplace keeps an existing entry, so without the clear the written values would survive.
    set.clear();
    for (std::size_t j = 0; j < names.size(); ++j) set.emplace(names[j], OriginalPeerValue(j));
}

void TidyHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

Workload& WorkloadFor(Shape shape) {
    static std::unique_ptr<Workload> current;
    if (!current || !(current->shape == shape)) {
        // The old workload goes before the new one is made, so the two never share memory and
        // TidyHeap finds its blocks free. References from an earlier call end here.
        current.reset();
        TidyHeap();
        current = std::make_unique<Workload>(shape);
    }
    return *current;
}

}  // namespace cpbench
