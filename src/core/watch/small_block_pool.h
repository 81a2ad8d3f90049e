#pragma once

#include <cstddef>
#include <mutex>

// Small blocks that live long side by side, one per queued file, kept in
// pages of their own. From the common heap, a hundred thousand of them
// would sit between the short-lived buffers of the burst that brought them
// (listings, log lines), and every page with one of them in it stays
// resident when the rest is freed. Here each 64 kB slab holds blocks of one
// size class only, and a slab whose blocks are all freed goes back to the
// system (one empty slab per class is kept for the next block).
//
// Safe to use from any thread. Blocks above Largest come from the common
// heap; free() must be given the size the block was asked with.
class SmallBlockPool {
public:
    static constexpr std::size_t Largest = 1024;
    static constexpr std::size_t SlabBytes = 64 * 1024;

    SmallBlockPool() = default;
    ~SmallBlockPool();
    SmallBlockPool(const SmallBlockPool&) = delete;
    SmallBlockPool& operator=(const SmallBlockPool&) = delete;

    // Aligned for any type of up to 16 bytes' alignment; throws
    // std::bad_alloc.
    void* allocate(std::size_t size);
    void free(void* block, std::size_t size) noexcept;

    // Slabs mapped now, empty spares included; for those who measure.
    std::size_t slabCount() const;

    // The pool of the queued files' blocks; never destroyed, as blocks may
    // be freed by static destructors.
    static SmallBlockPool& queuedFiles();

private:
    struct Slab;
    static constexpr std::size_t Granule = 16;
    static constexpr std::size_t Classes = Largest / Granule;
    struct SizeClass {
        // Slabs with a free slot, most recently freed into first.
        Slab* withRoom = nullptr;
        Slab* spare = nullptr;
    };
    // The size class of a block of `size` bytes, at most Largest.
    static std::size_t classOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / Granule; }
    Slab* newSlab(std::size_t slotBytes);
    static void unmap(Slab* slab) noexcept;
    static void link(SizeClass& sizeClass, Slab* slab) noexcept;
    static void unlink(SizeClass& sizeClass, Slab* slab) noexcept;

    mutable std::mutex mutex_;
    SizeClass classes_[Classes];
    std::size_t slabs_ = 0;
};
