// SPDX-License-Identifier: MIT
// The component's error: what an operation throws inside itself when it
// cannot make an object, and catches before it returns.
#ifndef CUSTOMPROPERTIES_SRC_SUPPORT_CREATIONERROR_H
#define CUSTOMPROPERTIES_SRC_SUPPORT_CREATIONERROR_H

/// Thrown inside an operation when a set, property, value or iterator cannot
/// be made; the operation that made the request catches it.
enum eCustomPropertyCreationError { eCustomPropertyCreationFailed = 0 };

#endif  // CUSTOMPROPERTIES_SRC_SUPPORT_CREATIONERROR_H
