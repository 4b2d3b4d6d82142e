// SPDX-License-Identifier: MIT
// The fuzzer's input format, and its decoding into operations.
//
// An input is a sequence of operations, read one at a time until its bytes
// run out or 400 operations have run. A byte read past the end is 0. A
// choice among n is one byte modulo n. Each operation is its operation byte
// (modulo 21) and then its fields:
//
//   op  operation                    fields
//    0  create container             [slot]  (destroys the slot's container first)
//    1  destroy container            [slot]
//    2  AddProperty                  [slot][key][name][value]
//    3  AddProperty, null name       [slot][key][value]
//    4  RemoveProperty               [slot][key][name]
//    5  RemoveAllProperties          [slot][key]
//    6  GetProperty                  [slot][key][name]
//    7  CustomProperty::SetValue     [slot][key][name][value]
//    8  CustomProperty::GetValue     [slot][key][name][type][out]
//    9  exported GetProperty         [owner][key][name]
//   10  SetCustomPropertyValue       [owner][key][name][value]
//   11  GetCustomPropertyValue       [owner][key][name][type][out]
//   12  CreateIterator               [slot][key][iterator]  (destroys the iterator slot's first)
//   13  Next                         [iterator]
//   14  Reset                        [iterator]
//   15  GetCount                     [iterator]
//   16  destroy iterator             [iterator]
//   17  remove what Next returned    [iterator]
//   18  fail at                      [n]: request n from now fails (n modulo 32); 255 cancels
//   19  AddMany                      [slot][count][base][stride][name][value]
//   20  remove what Next returns next [iterator]
//
// Fields:
//   slot      container slot, modulo 2
//   key       item key, modulo 3: 0, 7, 0xFFFFFFFF
//   name      modulo 8, from kNames: "", "a", "A", "ab", "b", "\xE9t\xE9", "\xFF", a 32-byte name
//   iterator  iterator slot, modulo 4
//   owner     modulo 5: slot 0's owner, slot 1's owner, an owner without a
//             container, slot 0's container itself, a null owner
//   type      modulo 7: bool, short, int, long, double, text, Varix
//   out       odd: the read is given a null out pointer
//   count     AddMany's number of keys, modulo 64, plus 1
//   base      AddMany's first key, the byte shifted left by 24
//   stride    modulo 4: 1, 1 << 16, (1 << 24) + 1, 0x9E3779B9; AddMany's key i is base + i * stride
//   value     [type][selector], then raw bytes when the selector's top bit is set:
//             bool: the selector's lowest bit;
//             short, int, long, double: below 0x80 an entry of the type's table
//             (selector modulo its length), else sizeof(type) bytes in machine order;
//             text: below 0x80 an entry of the text table (selector modulo 20;
//             19 is a null pointer), else [length] and that many bytes;
//             Varix: [inner type modulo 6][selector]..., a value of one of the
//             other types, made into a Varix (a null text gives a null Varix).
//
// fuzz/make_corpus.py writes the starting inputs in this format.
#ifndef CUSTOMPROPERTIES_FUZZ_DECODER_H
#define CUSTOMPROPERTIES_FUZZ_DECODER_H

#include <cstddef>
#include <cstdint>

#include "Values.h"

namespace fuzz {

constexpr int kMaxSteps = 400;
constexpr int kContainerSlots = 2;
constexpr int kIteratorSlots = 4;

/// The item keys a key field selects.
constexpr unsigned int kKeys[] = {0u, 7u, 0xFFFFFFFFu};
constexpr int kKeyCount = 3;

/// The names a name field selects: the empty name, a case pair, a prefix
/// pair, bytes above 0x7F, and a name longer than 15 bytes (past the index
/// string's inline storage).
constexpr const char* kNames[] = {"",  "a",         "A",    "ab",
                                  "b", "\xE9t\xE9", "\xFF", "a-property-name-of-32-bytes-long"};
constexpr int kNameCount = 8;

/// The owners an owner field selects.
enum Owner { kSlot0Owner, kSlot1Owner, kNoContainerOwner, kContainerAsOwner, kNullOwner, kOwnerCount };

enum class Op {
    kCreateContainer,
    kDestroyContainer,
    kAdd,
    kAddNullName,
    kRemove,
    kRemoveAll,
    kLookup,
    kSetValue,
    kGetValue,
    kExportedLookup,
    kExportedSet,
    kExportedGet,
    kCreateIterator,
    kNext,
    kReset,
    kCount,
    kDestroyIterator,
    kRemoveReturned,
    kFailAt,
    kAddMany,
    kRemoveAtPosition,
    kOpCount
};

/// One decoded operation; only the fields its operation reads are set.
struct Operation {
    Op op = Op::kFailAt;
    int slot = 0;
    int key = 0;   ///< index into kKeys
    int name = 0;  ///< index into kNames
    int owner = kSlot0Owner;
    int type = kBool;
    bool nullOut = false;
    int iterator = 0;
    unsigned count = 0, base = 0, stride = 0;  ///< AddMany
    long failAt = -1;                          ///< requests to pass first; -1 cancels
    Value value;
};

/// The operation's name, for reports.
const char* NameOf(Op op);

/// Reads an input's bytes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool Empty() const { return n_ == 0; }
    /// The next byte; 0 past the end.
    std::uint8_t Byte();
    /// One byte read as a choice among `count` (count <= 256).
    int Pick(int count) { return Byte() % count; }
    /// The next operation. Its values are made (Varix ones too) as it is read.
    Operation Next();

private:
    template <class T>
    T Raw();
    void Scalar(int type, Value& v);
    void ReadValue(Value& v);

    const std::uint8_t* p_;
    std::size_t n_;
};

}  // namespace fuzz

#endif  // CUSTOMPROPERTIES_FUZZ_DECODER_H
