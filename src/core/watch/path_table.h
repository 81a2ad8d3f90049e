#pragma once

#include "core/watch/queued_file.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

// A hash table of small values (entry handles, numbers), each found by the
// path it stands for. The values lie in one array (open addressing with
// linear probing), so a value costs its own size in slots and no
// allocation of its own: a hundred thousand queued paths are found with
// about 1.5 MB. `PathOf` gives the path of a value; a value that converts
// to false marks an empty slot and is never stored. The same path may be
// in the table more than once.
template <typename Value, typename PathOf> class PathTable {
public:
    explicit PathTable(PathOf pathOf = {})
        : pathOf_(std::move(pathOf))
    {
    }

    std::size_t size() const { return size_; }

    // Stores `value`; the reference holds until the table next changes.
    Value& insert(Value value)
    {
        if ((size_ + 1) * 4 > slots_.size() * 3)
            rehash(slots_.empty() ? minimumSlots : slots_.size() * 2);
        std::size_t i = home(pathOf_(value));
        while (slots_[i])
            i = next(i);
        slots_[i] = std::move(value);
        ++size_;
        return slots_[i];
    }

    // The first value with `path`; null when there is none.
    Value* find(std::string_view path)
    {
        const std::size_t i = slotOf(path);
        return i == npos ? nullptr : &slots_[i];
    }
    bool contains(std::string_view path) const { return slotOf(path) != npos; }

    std::size_t count(std::string_view path) const
    {
        std::size_t found = 0;
        if (slots_.empty())
            return found;
        for (std::size_t i = home(path); slots_[i]; i = next(i))
            if (pathOf_(slots_[i]) == path)
                ++found;
        return found;
    }

    // Removes one value with `path`; false when there is none.
    bool erase(std::string_view path)
    {
        std::size_t hole = slotOf(path);
        if (hole == npos)
            return false;
        // Later values of the same run move up into the hole when their
        // home lies at or before it, so that no search stops short.
        for (std::size_t j = next(hole); slots_[j]; j = next(j)) {
            const std::size_t want = home(pathOf_(slots_[j]));
            const bool between = hole <= j ? (hole < want && want <= j) : (hole < want || want <= j);
            if (!between) {
                slots_[hole] = std::move(slots_[j]);
                hole = j;
            }
        }
        slots_[hole] = Value {};
        --size_;
        // A queue that has drained gives its slots back.
        if (slots_.size() > minimumSlots && size_ * 8 < slots_.size())
            rehash(std::max(minimumSlots, slots_.size() / 4));
        return true;
    }

    void clear()
    {
        std::vector<Value>().swap(slots_);
        size_ = 0;
    }

private:
    static constexpr std::size_t minimumSlots = 16;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t home(std::string_view path) const { return hashPath(path) & (slots_.size() - 1); }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    std::size_t slotOf(std::string_view path) const
    {
        if (slots_.empty())
            return npos;
        for (std::size_t i = home(path); slots_[i]; i = next(i))
            if (pathOf_(slots_[i]) == path)
                return i;
        return npos;
    }

    void rehash(std::size_t slotCount)
    {
        std::vector<Value> old(slotCount);
        old.swap(slots_);
        for (Value& value : old) {
            if (!value)
                continue;
            std::size_t i = home(pathOf_(value));
            while (slots_[i])
                i = next(i);
            slots_[i] = std::move(value);
        }
    }

    PathOf pathOf_;
    std::vector<Value> slots_;
    std::size_t size_ = 0;
};
