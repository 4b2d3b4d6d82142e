// SPDX-License-Identifier: MIT
// CustomPropertyImpl: the property class behind CustomProperty.
#ifndef CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H
#define CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H

#include <CustomProperty.h>
#include <Varix.h>

#include "support/CreationError.h"
#include "support/Storage.h"

#include <memory>

/// Owns one Varix and a private copy of its name. Every typed read and write
/// goes to the Varix, which decides conversion and success.
class CustomPropertyImpl final : public CustomProperty {
public:
    /// A new property of `key` holding a copy of `name` (not null) and a
    /// value made from `value`: any of int, short, long, double, const char*,
    /// bool or const Varix*. Throws eCustomPropertyCreationError, with nothing
    /// left allocated, when the name, the value or the property cannot be made.
    ///
    /// The property's own block is asked for last, after its value's: the
    /// caller asks for the name index's node next, so that a read, which goes
    /// from the node to the property and on to its value, finds the three side
    /// by side wherever the allocator hands out consecutive blocks together.
    template <class V>
    static CustomPropertyImpl* Make(unsigned int key, const char* name, V value) {
        std::unique_ptr<char, NameRelease> copy(CopyName(name));
        std::unique_ptr<Varix> made(MakeValue(value));
        void* block = made ? cprops::internal::Allocate(sizeof(CustomPropertyImpl)) : nullptr;
        if (!block) throw eCustomPropertyCreationFailed;
        return new (block) CustomPropertyImpl(key, copy.release(), made.release());
    }

    CustomPropertyImpl(const CustomPropertyImpl&) = delete;
    CustomPropertyImpl& operator=(const CustomPropertyImpl&) = delete;
    ~CustomPropertyImpl() override;

    const char* GetName() const override { return name_; }

    bool SetValue(short value) override;
    bool SetValue(int value) override;
    bool SetValue(long value) override;
    bool SetValue(double value) override;
    bool SetValue(const char* text) override;
    bool SetValue(bool value) override;
    bool SetValue(const Varix* value) override;

    bool GetValue(short* out) override;
    bool GetValue(int* out) override;
    bool GetValue(long* out) override;
    bool GetValue(double* out) override;
    bool GetValue(char** out) override;
    bool GetValue(bool* out) override;
    bool GetValue(Varix** out) override;

private:
    CustomPropertyImpl(unsigned int key, char* name, Varix* value) noexcept
        : value_(value), name_(name), key_(key) {}

    struct NameRelease {
        void operator()(char* name) const noexcept { cprops::internal::Release(name); }
    };
    static char* CopyName(const char* name);

    static Varix* MakeValue(int v) { return CreateVarix(static_cast<long>(v)); }
    static Varix* MakeValue(short v) { return CreateVarix(v); }
    static Varix* MakeValue(long v) { return CreateVarix(v); }
    static Varix* MakeValue(double v) { return CreateVarix(v); }
    static Varix* MakeValue(const char* v) { return v ? CreateVarix(v, VARIX_COPY) : nullptr; }
    static Varix* MakeValue(bool v) { return CreateVarix(v); }
    static Varix* MakeValue(const Varix* v) { return v ? CreateVarix(v) : nullptr; }

    Varix* const value_;                       // owned; the same object for the property's whole life
    char* const name_;                         // owned; block of the name's length + 1 from falloc_
    [[maybe_unused]] const unsigned int key_;  // the item key it is filed under, for the debuggers' views
};

#endif  // CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H
