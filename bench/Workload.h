// SPDX-License-Identifier: MIT
// The data every benchmark of one shape works on: item keys, property names,
// values and the order in which calls visit them, plus the three stores built
// from them (the component's container, the hand-written peer and the floor).
#ifndef CUSTOMPROPERTIES_BENCH_WORKLOAD_H
#define CUSTOMPROPERTIES_BENCH_WORKLOAD_H

#include <CustomProperties.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace cpbench {

/// K keys in use, N properties per key, names of L bytes (random lower-case
/// letters), or, where `set` names one, the N names of a name set of
/// NameSets.h (L is then 0).
struct Shape {
    int keys;
    int names;
    int length;
    const char* set = nullptr;
    bool operator==(const Shape& o) const {
        return keys == o.keys && names == o.names && length == o.length &&
               std::string(set ? set : "") == std::string(o.set ? o.set : "");
    }
};

/// What a hand-written store would keep per key.
using PeerValue = std::variant<bool, short, long, double, std::string>;
using PeerSet = std::map<std::string, PeerValue, std::less<>>;
using Peer = std::unordered_map<std::uint32_t, PeerSet>;

/// One ordered-map lookup or walk and nothing else.
using Floor = std::map<std::string, long, std::less<>>;

/// The value kind of name number j: long, double and text in turn.
enum class Kind { Long, Double, Text };
inline Kind KindOf(std::size_t j) { return static_cast<Kind>(j % 3); }

/// One call's target.
struct Probe {
    unsigned int key;
    const char* name;
};

/// Answers the container identifier with its container, as a host's item does.
class Owner final : public ZxUnknown {
public:
    explicit Owner(CustomPropertyContainer* container) : container_(container) {}
    ~Owner() override = default;
    void* GetInterface(const GUID* iid) const override {
        return *iid == IID_CustomPropertyContainer ? container_ : nullptr;
    }
    void Attach(CustomPropertyContainer* container) { container_ = container; }

private:
    CustomPropertyContainer* container_;
};

class Workload {
public:
    /// Probe lists are this long; calls cycle through them.
    static constexpr std::size_t kProbes = 4096;

    explicit Workload(Shape shape);
    ~Workload();
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    const Shape shape;
    std::vector<unsigned int> keys;
    std::vector<std::string> names;    // present under every key
    std::vector<std::string> missing;  // present under no key
    std::vector<std::string> texts;    // text values, by name number
    std::string writes[2];             // what the text sets write, in turn

    std::vector<Probe> hits;            // any key, any present name
    std::vector<Probe> misses;          // any key, a missing name
    std::vector<Probe> longs;           // any key, a name whose value is a long
    std::vector<Probe> doubles;         // ... a double
    std::vector<Probe> textual;         // ... a text
    std::vector<std::size_t> walkKeys;  // key numbers, any order

    /// The key a fill benchmark empties and fills again: the middle one of
    /// the queue, so the set walk is as long as an average lookup's.
    unsigned int FillKey() const { return keys[keys.size() / 2]; }

    long LongValue(std::size_t j) const { return static_cast<long>(j) * 7 + 1; }
    double DoubleValue(std::size_t j) const { return static_cast<double>(j) + 0.25; }

    /// The stores, built on first use.
    CustomPropertyContainer& Container();
    Owner& TheOwner();
    Peer& ThePeer();
    Floor& TheFloor();

    /// Hands over the built store (building one when there is none); the
    /// next use builds a new one. For the destroy benchmarks.
    CustomPropertyContainer* TakeContainer();
    std::unique_ptr<Peer> TakePeer();
    std::unique_ptr<Floor> TakeFloor();

    /// Drops the built stores, so that a benchmark that builds its own has
    /// the memory; the next use builds them again.
    void DropStores();

    /// Puts back the original values of `key`'s properties after a fill.
    void RefillContainer(unsigned int key);
    void RefillPeer(unsigned int key);

    /// Fresh stores of this shape.
    CustomPropertyContainer* BuildContainer() const;
    std::unique_ptr<Peer> BuildPeer() const;
    std::unique_ptr<Floor> BuildFloor() const;

private:
    void AddOriginal(CustomPropertyContainer& c, unsigned int key, std::size_t j) const;
    PeerValue OriginalPeerValue(std::size_t j) const;

    CustomPropertyContainer* container_ = nullptr;
    Owner owner_{nullptr};
    std::unique_ptr<Peer> peer_;
    std::unique_ptr<Floor> floor_;
};

/// Merges the blocks freed so far, so that a store built next is laid out
/// from a tidy heap rather than from scattered free lists (and does not pay
/// for merging them on its first large request).
void TidyHeap();

/// The workload of `shape`; the one of the previous shape is dropped first,
/// and the heap tidied.
Workload& WorkloadFor(Shape shape);

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_WORKLOAD_H
