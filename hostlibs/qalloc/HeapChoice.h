// SPDX-License-Identifier: MIT
// Which heap the shipped allocation library serves its blocks from.
#ifndef CUSTOMPROPERTIES_QALLOC_HEAP_CHOICE_H
#define CUSTOMPROPERTIES_QALLOC_HEAP_CHOICE_H

namespace qalloc {

/// Whether a tool that watches the C library's heap runs this process:
/// AddressSanitizer, LeakSanitizer, ThreadSanitizer or MemorySanitizer (its
/// runtime's entry point is in the process), or valgrind (its client request
/// answers). Blocks must then come from the C library's heap, where the tool
/// sees them. The library asks once, when it loads.
bool ToolWatchesCHeap();

}  // namespace qalloc

#endif  // CUSTOMPROPERTIES_QALLOC_HEAP_CHOICE_H
