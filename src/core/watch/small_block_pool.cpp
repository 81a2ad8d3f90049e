/*
 * Hands out blocks of up to Largest bytes from slabs of SlabBytes, each slab serving one size
 * class; larger sizes go to operator new. A slab is mapped at a multiple of SlabBytes, so free()
 * finds it from a block's address, and free() must get the same size as allocate(). Each class
 * lists its slabs with room and keeps at most one empty spare. A slab leaves the list when full,
 * returns when a block is freed, and when emptied becomes the spare or is unmapped.
 */
#include "core/watch/small_block_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer slots not handed out are poisoned, so touching a freed block is reported;
// otherwise these do nothing.
#define KIRVO_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KIRVO_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define KIRVO_POISON(address, size) ((void)(address), (void)(size))
#define KIRVO_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

struct SmallBlockPool::Slab {
    Slab* previous;
    Slab* next;
    // Freed slots, each holding the next one's address.
    void* freed;
    std::uint32_t slotBytes;
    std::uint32_t capacity;
    // Slots handed out so far from the untouched end.
    std::uint32_t carved;
    // Blocks handed out now; at zero the slab is empty.
    std::uint32_t live;
    // Whether the slab is on its class's withRoom list.
    bool listed;

    // Slots start after the header, and since it and every slot size are multiples of Granule,
    // each slot starts on a Granule boundary.
    static constexpr std::size_t HeaderBytes = 64;
    char* slot(std::uint32_t index) { return reinterpret_cast<char*>(this) + HeaderBytes + index * slotBytes; }
    bool hasRoom() const { return freed != nullptr || carved < capacity; }
};

SmallBlockPool::~SmallBlockPool()
{
    for (SizeClass& sizeClass : classes_) {
        if (sizeClass.spare)
            unmap(sizeClass.spare);
        // Slabs with blocks still handed out stay mapped: their blocks may
        // still be read.
    }
}

SmallBlockPool& SmallBlockPool::queuedFiles()
{
    // Made on first use and never destroyed, so it remains for blocks freed late in shutdown.
    static SmallBlockPool* pool = new SmallBlockPool;
    return *pool;
}

SmallBlockPool::Slab* SmallBlockPool::newSlab(std::size_t slotBytes)
{
    // Twice the size, then the parts outside one aligned slab unmapped: a
    // block finds its slab by rounding its address down.
    const std::size_t mapped = 2 * SlabBytes;
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    // If start lies 100 bytes past a multiple of SlabBytes, the first SlabBytes - 100 bytes and
    // the last 100 bytes of the mapping are given back.
    const std::uintptr_t aligned = (start + SlabBytes - 1) & ~(std::uintptr_t { SlabBytes } - 1);
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (const std::uintptr_t end = aligned + SlabBytes; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    static_assert(sizeof(Slab) <= Slab::HeaderBytes && Slab::HeaderBytes % Granule == 0);
    auto* slab = new (reinterpret_cast<void*>(aligned)) Slab {};
    slab->slotBytes = static_cast<std::uint32_t>(slotBytes);
    slab->capacity = static_cast<std::uint32_t>((SlabBytes - Slab::HeaderBytes) / slotBytes);
    KIRVO_POISON(slab->slot(0), slab->capacity * slotBytes);
    ++slabs_;
    return slab;
}

void SmallBlockPool::unmap(Slab* slab) noexcept
{
    KIRVO_UNPOISON(slab, SlabBytes);
    ::munmap(slab, SlabBytes);
}

void SmallBlockPool::link(SizeClass& sizeClass, Slab* slab) noexcept
{
    slab->previous = nullptr;
    slab->next = sizeClass.withRoom;
    if (slab->next)
        slab->next->previous = slab;
    sizeClass.withRoom = slab;
    slab->listed = true;
}

void SmallBlockPool::unlink(SizeClass& sizeClass, Slab* slab) noexcept
{
    if (slab->previous)
        slab->previous->next = slab->next;
    else
        sizeClass.withRoom = slab->next;
    if (slab->next)
        slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
    slab->listed = false;
}

void* SmallBlockPool::allocate(std::size_t size)
{
    if (size > Largest)
        return ::operator new(size);
    const std::size_t index = classOf(size);
    // Class index i serves slots of (i+1)*Granule bytes.
    const std::size_t slotBytes = (index + 1) * Granule;
    SizeClass& sizeClass = classes_[index];
    const std::lock_guard lock(mutex_);
    Slab* slab = sizeClass.withRoom;
    if (!slab) {
        slab = std::exchange(sizeClass.spare, nullptr);
        if (!slab)
            slab = newSlab(slotBytes);
        link(sizeClass, slab);
    }
    void* block;
    // Freed slots are reused before untouched ones. The slot is unpoisoned first because it holds
    // the next freed address.
    if (slab->freed) {
        block = slab->freed;
        KIRVO_UNPOISON(block, slotBytes);
        slab->freed = *static_cast<void**>(block);
    } else {
        block = slab->slot(slab->carved++);
        KIRVO_UNPOISON(block, slotBytes);
    }
    ++slab->live;
    // A full slab leaves the list, so every slab on it has room.
    if (!slab->hasRoom())
        unlink(sizeClass, slab);
    return block;
}

void SmallBlockPool::free(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size > Largest) {
        ::operator delete(block);
        return;
    }
    SizeClass& sizeClass = classes_[classOf(size)];
    // Rounding down to a SlabBytes boundary finds the slab, as newSlab aligned it.
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t { SlabBytes } - 1));
    const std::lock_guard lock(mutex_);
    *static_cast<void**>(block) = slab->freed;
    slab->freed = block;
    KIRVO_POISON(block, slab->slotBytes);
    --slab->live;
    // A full slab gained room, so it rejoins the list.
    if (!slab->listed)
        link(sizeClass, slab);
    if (slab->live > 0)
        return;
    unlink(sizeClass, slab);
    // One empty slab per class is kept as the spare; any further emptied slab is unmapped.
    if (!sizeClass.spare) {
        // Emptied: carved anew from the start when it serves again.
        slab->freed = nullptr;
        slab->carved = 0;
        KIRVO_POISON(slab->slot(0), slab->capacity * slab->slotBytes);
        sizeClass.spare = slab;
        return;
    }
    unmap(slab);
    --slabs_;
}

std::size_t SmallBlockPool::slabCount() const
{
    const std::lock_guard lock(mutex_);
    return slabs_;
}
