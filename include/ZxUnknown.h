// SPDX-License-Identifier: MIT
/// \file
/// ZxUnknown: the interface of host objects that can hand out other
/// interfaces by identifier, and the identifier of the property container.
#ifndef CUSTOMPROPERTIES_ZXUNKNOWN_H
#define CUSTOMPROPERTIES_ZXUNKNOWN_H

#if defined(_WIN32)
#  include <guiddef.h>
#else
#  include <cstdint>
#  include <cstring>
#  ifndef GUID_DEFINED
/// Defined with GUID below, as Windows' headers define it with theirs: a
/// header that defined GUID first keeps its own.
#    define GUID_DEFINED
/// A 16-byte interface identifier, laid out as on Windows.
struct GUID {
    std::uint32_t Data1;    ///< first 8 hex digits
    std::uint16_t Data2;    ///< next 4 hex digits
    std::uint16_t Data3;    ///< next 4 hex digits
    std::uint8_t Data4[8];  ///< last 16 hex digits, in written order
};
///@{
/// Identifiers compare byte by byte.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
///@}
#  endif
#endif

/// {B3FAB7C8-4CC5-11D2-982B-0060089F59A5}: an owner answers GetInterface for
/// this identifier with a pointer to its CustomPropertyContainer, or null.
const GUID IID_CustomPropertyContainer = {
    0xB3FAB7C8u, 0x4CC5u, 0x11D2u, {0x98u, 0x2Bu, 0x00u, 0x60u, 0x08u, 0x9Fu, 0x59u, 0xA5u}};

/// Base of host objects that own interfaces. Owners override GetInterface.
class ZxUnknown {
public:
    ///@{
    /// Not copyable.
    ZxUnknown(const ZxUnknown&) = delete;
    ZxUnknown& operator=(const ZxUnknown&) = delete;
    ///@}
    /// Pure, so that ZxUnknown alone cannot be made; defined (below), so that
    /// an owner needs no destructor of its own.
    virtual ~ZxUnknown() = 0;

    /// Host-defined notification hook; the property store never calls it.
    /// The default returns 0.
    virtual int Notify(int /*code*/) { return 0; }

    /// The object's interface for `iid`, or null when it has none. For
    /// IID_CustomPropertyContainer an owner returns its container as a
    /// `CustomPropertyContainer*` converted to `void*`. The default returns null.
    virtual void* GetInterface(const GUID* /*iid*/) const { return nullptr; }

protected:
    /// For derived classes only.
    ZxUnknown() = default;
};

inline ZxUnknown::~ZxUnknown() = default;

#endif  // CUSTOMPROPERTIES_ZXUNKNOWN_H
