// SPDX-License-Identifier: MIT
/// \file
/// The one include a host needs: every interface of the property store, the
/// exported functions, and the host libraries' declarations.
#ifndef CUSTOMPROPERTIES_H
#define CUSTOMPROPERTIES_H

#include <CustomPropertiesExport.h>
#include <CustomProperty.h>
#include <CustomPropertyAccessors.h>
#include <CustomPropertyContainer.h>
#include <CustomPropertyIterator.h>
#include <QAlloc.h>
#include <Varix.h>
#include <ZxUnknown.h>

#endif  // CUSTOMPROPERTIES_H
