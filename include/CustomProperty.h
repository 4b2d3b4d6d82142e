/// \file
/// CustomProperty: one named value filed under an item key.
#ifndef CUSTOMPROPERTY_H
#define CUSTOMPROPERTY_H

#include <QAlloc.h>
#include <Varix.h>

/// A property as hosts see it. Properties are made by
/// CustomPropertyContainer::AddProperty and stay owned by their container:
/// a host never deletes one. A pointer to a property stays valid until the
/// property is removed (RemoveProperty of its name, RemoveAllProperties of
/// its key) or its container is destroyed.
///
/// Every SetValue and GetValue passes the value to the property's Varix,
/// which decides conversion and success; the result is the Varix's answer.
/// No operation throws. Not thread-safe: see CustomPropertyContainer.
class CustomProperty : public Q_ELEM {
public:
    CustomProperty(const CustomProperty&) = delete;
    CustomProperty& operator=(const CustomProperty&) = delete;
    /// Properties are destroyed by their container; hosts never delete one.
    ~CustomProperty() override = default;

    /// The property's own NUL-terminated name. The pointer is the same for the
    /// property's whole life and owned by it.
    virtual const char* GetName() const = 0;

    ///@{
    /// Each returns true when the value accepted the new content. `int` and
    /// `long` are stored alike. On false the value is as the Varix left it.
    virtual bool SetValue(short value) = 0;
    virtual bool SetValue(int value) = 0;
    virtual bool SetValue(long value) = 0;
    virtual bool SetValue(double value) = 0;
    /// Stores a copy of `text`; the caller keeps its string. Null gives false.
    virtual bool SetValue(const char* text) = 0;
    virtual bool SetValue(bool value) = 0;
    /// Gives the value that of `value`, which stays the caller's. Null gives false.
    virtual bool SetValue(const Varix* value) = 0;
    ///@}

    ///@{
    /// Each returns true when the value converts to the type asked for. A null
    /// out pointer gives false. On false, `*out` holds what the Varix left
    /// there (short, long, double, bool) or is untouched (int).
    virtual bool GetValue(short* out) = 0;
    /// True when the value converts to an int; false, `*out` untouched,
    /// otherwise, also when the value does not fit an int.
    virtual bool GetValue(int* out) = 0;
    virtual bool GetValue(long* out) = 0;
    virtual bool GetValue(double* out) = 0;
    /// Stores in `*out` a new NUL-terminated copy of the value as text (text
    /// values verbatim, others formatted, at most 511 characters). The caller
    /// releases it with ffree. On false `*out` is unchanged or null, never a
    /// block to release.
    virtual bool GetValue(char** out) = 0;
    virtual bool GetValue(bool* out) = 0;
    /// Stores in `*out` a new copy of the value, which the caller deletes. On
    /// false `*out` is untouched.
    virtual bool GetValue(Varix** out) = 0;
    ///@}

    /// Storage of properties comes from falloc_ and returns through ffree.
    static void operator delete(void* block) { ffree(&block); }

protected:
    CustomProperty() = default;
};

#endif  // CUSTOMPROPERTY_H
