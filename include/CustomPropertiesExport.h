// SPDX-License-Identifier: MIT
/// \file
/// Export macro and version of the property store library.
#ifndef CUSTOMPROPERTIES_EXPORT_H
#define CUSTOMPROPERTIES_EXPORT_H

/// Major version: changes when the binary interface changes.
#define CUSTOMPROPERTIES_VERSION_MAJOR 1
/// Minor version: additions that keep the binary interface.
#define CUSTOMPROPERTIES_VERSION_MINOR 0
/// Patch version: fixes only.
#define CUSTOMPROPERTIES_VERSION_PATCH 0
/// MAJOR * 10000 + MINOR * 100 + PATCH.
#define CUSTOMPROPERTIES_VERSION 10000

/// Marks the library's exported declarations. Hosts never define
/// CUSTOMPROPERTIES_BUILDING; on Windows the declarations are then imported.
#if defined(_WIN32)
#  if defined(CUSTOMPROPERTIES_BUILDING)
#    define CUSTOMPROPERTIES_API __declspec(dllexport)
#  else
#    define CUSTOMPROPERTIES_API __declspec(dllimport)
#  endif
#else
#  define CUSTOMPROPERTIES_API __attribute__((visibility("default")))
#endif

/// Marks a result the caller must not ignore (a refusal, a read's success,
/// an object to delete): C++17's [[nodiscard]] where the compiler has it,
/// before C++17 the compiler's own attribute. GCC always gets its own
/// warn_unused_result, as it overlooks [[nodiscard]] on calls of virtual
/// functions; a cast to void does not silence that one, a test of the result does.
#if defined(__GNUC__) && !defined(__clang__)
#  define CUSTOMPROPERTIES_NODISCARD __attribute__((warn_unused_result))
#elif defined(__has_cpp_attribute)
#  if __has_cpp_attribute(nodiscard) && \
      (__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#    define CUSTOMPROPERTIES_NODISCARD [[nodiscard]]
#  endif
#endif
#if !defined(CUSTOMPROPERTIES_NODISCARD)
#  if defined(__clang__)
#    define CUSTOMPROPERTIES_NODISCARD __attribute__((warn_unused_result))
#  else
#    define CUSTOMPROPERTIES_NODISCARD
#  endif
#endif

#endif  // CUSTOMPROPERTIES_EXPORT_H
