// SPDX-License-Identifier: MIT
// A hook on the component's blocks: every falloc_ request and ffree of the
// calling thread, for classifying what a store is made of.
#ifndef CUSTOMPROPERTIES_BENCH_TRACKING_H
#define CUSTOMPROPERTIES_BENCH_TRACKING_H

namespace cpbench {

/// Told of each block falloc_ gives and each one ffree takes back.
class BlockWatcher {
public:
    virtual void Requested(void* block, unsigned int size) = 0;
    virtual void Released(void* block) = 0;

protected:
    ~BlockWatcher() = default;
};

/// Sends the calling thread's falloc_ and ffree calls to `watcher` (null: to none).
void WatchBlocks(BlockWatcher* watcher);

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_TRACKING_H
