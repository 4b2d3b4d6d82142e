// SPDX-License-Identifier: MIT
// Variant values in tests: an owning pointer, and a value's text as the
// property store reads it.
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_VARIXVALUES_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_VARIXVALUES_H

#include <Varix.h>

#include <memory>
#include <string>

namespace cptest {

struct VarixDeleter {
    void operator()(Varix* v) const { delete v; }
};
/// Owns a value from a CreateVarix factory.
using VarixPtr = std::unique_ptr<Varix, VarixDeleter>;

/// The value as FormatText writes it into 512 bytes with the shortest
/// round-trip text, as the property store asks; "<refused>" when it fails.
inline std::string FormattedText(const Varix& v) {
    char buffer[512];
    if (v.FormatText(buffer, sizeof buffer, -1, 0) == 0) return "<refused>";
    return buffer;
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_VARIXVALUES_H
