// SPDX-License-Identifier: MIT
// Model-checked fuzzer of the property store: each input is decoded into
// operations (Decoder.h, which documents the format), and the driver
// (Driver.h) applies each to the component and to a plain model (Model.h)
// and compares them. The first difference prints `model mismatch at step …`
// and aborts.
#include <QAllocTesting.h>

#include <cstddef>
#include <cstdint>

#include "Driver.h"
#include "Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::g_step = 0;
    fuzz::g_op = "start";
    fuzz::g_pending = -1;
    QAllocFailRequest(-1);
    const long live = QAllocLiveBlocks();
    {
        fuzz::Input in(data, size);
        fuzz::Driver driver;
        driver.Run(in);
    }
    if (QAllocLiveBlocks() != live)
        fuzz::Mismatch(__FILE__, __LINE__, "QAllocLiveBlocks() == live", "blocks leaked");
    return 0;
}
