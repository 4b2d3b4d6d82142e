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

#endif  // CUSTOMPROPERTIES_EXPORT_H
