#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// One queued file: the message, path and extra of its entry in one shared,
// unchangeable allocation. The queue's store, its index by path and the
// journal's copy all hold the same one, so a hundred thousand queued files
// keep each path once. An extra that is the path or its start (its folder)
// is kept as a length into the path. Copies share the bytes; a default one
// is empty and stands for no file. The allocations come from a pool of
// their own (SmallBlockPool), apart from the buffers of the burst that
// brings them.
class QueuedFile {
public:
    QueuedFile() = default;
    QueuedFile(std::string_view message, std::string_view path, std::string_view extra);
    // An entry as a store shows it: message;path;extra is taken apart; any
    // other text is kept as it stands beside its path.
    static QueuedFile fromShown(std::string_view shownText, std::string_view path);

    QueuedFile(const QueuedFile& other) noexcept
        : block_(other.block_)
    {
        if (block_)
            block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    QueuedFile(QueuedFile&& other) noexcept
        : block_(std::exchange(other.block_, nullptr))
    {
    }
    QueuedFile& operator=(QueuedFile other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~QueuedFile() { release(); }

    explicit operator bool() const { return block_ != nullptr; }
    std::string_view message() const;
    std::string_view path() const;
    std::string_view extra() const;
    // message;path;extra, or the text it was made from.
    std::string shownText() const;

private:
    struct Block {
        std::atomic<std::uint32_t> references;
        std::uint32_t messageSize;
        std::uint32_t pathSize;
        // Below the 512 MB a journal may hold.
        std::uint32_t extraSize : 30;
        // Extra is the first extraSize bytes of the path; otherwise it
        // follows the path.
        std::uint32_t extraInPath : 1;
        // The message is a whole shown text that is not message;path;extra.
        std::uint32_t shownAsIs : 1;
        const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
        char* chars() { return reinterpret_cast<char*>(this + 1); }
    };
    // The bytes of a block with these fields, the header included.
    static std::size_t bytesOf(std::size_t messageSize, std::size_t pathSize, std::size_t extraSize, bool extraInPath)
    {
        return sizeof(Block) + messageSize + pathSize + (extraInPath ? 0 : extraSize);
    }
    static Block* make(std::string_view message, std::string_view path, std::string_view extra, bool shownAsIs);
    void release() noexcept;

    Block* block_ = nullptr;
};

// Hashes a path the same way wherever entries are found by path.
inline std::size_t hashPath(std::string_view path)
{
    return std::hash<std::string_view>()(path);
}
