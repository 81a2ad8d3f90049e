#pragma once

#include <malloc.h>

// Blocks of 128 kB and more get a mapping of their own, always, which is
// handed back to the system when the block is freed. By default the
// allocator raises that bound to the largest such block freed so far, after
// which the big buffers of a burst (a folder's listing, a batch of log
// lines, a view's text) land between the small long-lived blocks of queued
// files and stay resident as holes when freed. Called first in main().
inline void MapLargeBlocksApart()
{
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
