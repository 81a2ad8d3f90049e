#include "core/watch/small_block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Held {
    unsigned char* block;
    std::size_t size;
    unsigned char fill;
};

bool intact(const Held& held)
{
    return std::all_of(held.block, held.block + held.size, [&](unsigned char c) { return c == held.fill; });
}

// Blocks of every size class and some above it, each filled with its own
// byte: none overlaps another, each is aligned, slabs come and go with the
// blocks, and once all are freed only the spares (one per size class used)
// stay mapped.
TEST(SmallBlockPool, BlocksNeverOverlapAndEmptiedSlabsGoBack)
{
    SmallBlockPool pool;
    std::mt19937 random(7);
    std::vector<Held> held;
    const auto add = [&](std::size_t size) {
        auto* block = static_cast<unsigned char*>(pool.allocate(size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        const auto fill = static_cast<unsigned char>(random());
        std::memset(block, fill, size);
        held.push_back({ block, size, fill });
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20000; ++i)
            add(std::uniform_int_distribution<std::size_t>(1, SmallBlockPool::Largest + 64)(random));
        EXPECT_GT(pool.slabCount(), 100u);
        std::shuffle(held.begin(), held.end(), random);
        // Half freed in random order, then as many taken again.
        for (std::size_t i = 0; i < held.size() / 2; ++i) {
            ASSERT_TRUE(intact(held.back()));
            pool.free(held.back().block, held.back().size);
            held.pop_back();
        }
        for (const Held& block : held)
            ASSERT_TRUE(intact(block));
    }
    for (const Held& block : held) {
        ASSERT_TRUE(intact(block));
        pool.free(block.block, block.size);
    }
    EXPECT_LE(pool.slabCount(), SmallBlockPool::Largest / 16);
    pool.free(nullptr, 10);
}

// Blocks of a queue are taken in the order they came: the slabs empty in
// that order too and are handed back while the queue still holds the rest.
TEST(SmallBlockPool, AQueueTakenInOrderGivesItsSlabsBack)
{
    SmallBlockPool pool;
    std::vector<void*> queue;
    for (int i = 0; i < 50000; ++i)
        queue.push_back(pool.allocate(80));
    const std::size_t full = pool.slabCount();
    for (std::size_t i = 0; i < queue.size() - 1000; ++i)
        pool.free(queue[i], 80);
    EXPECT_LE(pool.slabCount(), full / 20 + 2);
    for (std::size_t i = queue.size() - 1000; i < queue.size(); ++i)
        pool.free(queue[i], 80);
    EXPECT_EQ(pool.slabCount(), 1u) << "the spare";
}

// Blocks freed on another thread than the one that took them, while both
// take and free.
TEST(SmallBlockPool, TwoThreadsTakeAndFreeAtOnce)
{
    SmallBlockPool pool;
    const auto work = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<Held> held;
        for (int i = 0; i < 40000; ++i) {
            if (!held.empty() && random() % 3 == 0) {
                const std::size_t at = random() % held.size();
                ASSERT_TRUE(intact(held[at]));
                pool.free(held[at].block, held[at].size);
                held[at] = held.back();
                held.pop_back();
                continue;
            }
            const std::size_t size = 16 + random() % 200;
            auto* block = static_cast<unsigned char*>(pool.allocate(size));
            const auto fill = static_cast<unsigned char>(seed);
            std::memset(block, fill, size);
            held.push_back({ block, size, fill });
        }
        for (const Held& block : held) {
            ASSERT_TRUE(intact(block));
            pool.free(block.block, block.size);
        }
    };
    std::thread other(work, 11u);
    work(22u);
    other.join();
}

} // namespace
