// CustomPropertyImpl: the property class behind CustomProperty.
#ifndef CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H
#define CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H

#include <CustomProperty.h>
#include <Varix.h>

#include "support/Storage.h"

/// Owns one Varix and a private copy of its name. Every typed read and write
/// goes to the Varix, which decides conversion and success.
class CustomPropertyImpl final : public CustomProperty {
public:
    /// Copies `name` (not null) and makes the value from `value`: any of int,
    /// short, long, double, const char*, bool or const Varix*. Throws
    /// eCustomPropertyCreationError, with nothing left allocated, when either
    /// cannot be made.
    template <class V>
    CustomPropertyImpl(unsigned int key, const char* name, V value) : name_(CopyName(name)), key_(key) {
        // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): made once the name is copied
        value_ = MakeValue(value);
        if (!value_) {
            cp::Release(name_);
            throw eCustomPropertyCreationFailed;
        }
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

    unsigned int key() const { return key_; }

private:
    static char* CopyName(const char* name);

    static Varix* MakeValue(int v) { return CreateVarix(static_cast<long>(v)); }
    static Varix* MakeValue(short v) { return CreateVarix(v); }
    static Varix* MakeValue(long v) { return CreateVarix(v); }
    static Varix* MakeValue(double v) { return CreateVarix(v); }
    static Varix* MakeValue(const char* v) { return v ? CreateVarix(v, VARIX_COPY) : nullptr; }
    static Varix* MakeValue(bool v) { return CreateVarix(v); }
    static Varix* MakeValue(const Varix* v) { return v ? CreateVarix(v) : nullptr; }

    Varix* value_ = nullptr;  // owned; the same object for the property's whole life
    char* name_;              // owned; block of the name's length + 1 from falloc_
    const unsigned int key_;
};

#endif  // CUSTOMPROPERTIES_SRC_PROPERTY_CUSTOMPROPERTYIMPL_H
