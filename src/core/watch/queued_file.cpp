/*
 * Builds and reads the one shared block behind a QueuedFile: a header with three lengths and two
 * flags, then the message, the path and, unless it is the path's start, the extra. make sizes the
 * block with bytesOf, takes it from the queued-files pool and copies the fields in. release gives
 * it back with the same size once the last copy lets go, and the readers cut views out of the
 * bytes by the header's lengths.
 */
#include "core/watch/queued_file.h"
#include "core/watch/small_block_pool.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The extra's length must fit the header's 30-bit field; the other two lengths fit 32 bits.
constexpr std::size_t maximumExtra = (std::size_t { 1 } << 30) - 1;
constexpr std::size_t maximumField = 0xFFFFFFFFu;

} // namespace

QueuedFile::Block* QueuedFile::make(
    std::string_view message, std::string_view path, std::string_view extra, bool shownAsIs)
{
    if (message.size() > maximumField || path.size() > maximumField || extra.size() > maximumExtra)
        throw std::length_error("queued entry too long");
    // An extra that the path begins with is not stored: path "/a/b" with extra "/a" keeps only
    // "/a/b" and a length of 2. An empty extra always counts as in the path.
    const bool extraInPath = path.starts_with(extra);
    void* memory
        = SmallBlockPool::queuedFiles().allocate(bytesOf(message.size(), path.size(), extra.size(), extraInPath));
    auto* block = new (memory) Block;
    block->references.store(1, std::memory_order_relaxed);
    block->messageSize = static_cast<std::uint32_t>(message.size());
    block->pathSize = static_cast<std::uint32_t>(path.size());
    block->extraSize = static_cast<std::uint32_t>(extra.size()) & maximumExtra;
    block->extraInPath = extraInPath ? 1 : 0;
    block->shownAsIs = shownAsIs ? 1 : 0;
    char* out = block->chars();
    // Empty views may hold no pointer at all.
    if (!message.empty())
        std::memcpy(out, message.data(), message.size());
    if (!path.empty())
        std::memcpy(out + message.size(), path.data(), path.size());
    if (!extraInPath)
        std::memcpy(out + message.size() + path.size(), extra.data(), extra.size());
    return block;
}

QueuedFile::QueuedFile(std::string_view message, std::string_view path, std::string_view extra)
    : block_(make(message, path, extra, false))
{
}

QueuedFile QueuedFile::fromShown(std::string_view shownText, std::string_view path)
{
    QueuedFile file;
    const std::size_t afterMessage = shownText.find(';');
    // With no semicolon afterMessage is npos, so afterPath is npos too and the test below fails.
    // For "m;/a/b;/a" and path "/a/b": afterMessage is 1, afterPath is 1+1+4 = 6, text[6] is ';',
    // so the message is "m" and the extra is "/a".
    const std::size_t afterPath
        = afterMessage == std::string_view::npos ? afterMessage : afterMessage + 1 + path.size();
    if (afterPath < shownText.size() && shownText.substr(afterMessage + 1, path.size()) == path
        && shownText[afterPath] == ';')
        file.block_ = make(shownText.substr(0, afterMessage), path, shownText.substr(afterPath + 1), false);
    else
        file.block_ = make(shownText, path, {}, true);
    return file;
}

void QueuedFile::release() noexcept
{
    // fetch_sub returns the count from before, so only the last holder frees. The size is rebuilt
    // from the header, so the pool gets back the size class it allocated from.
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::size_t bytes
            = bytesOf(block_->messageSize, block_->pathSize, block_->extraSize, block_->extraInPath != 0);
        block_->~Block();
        SmallBlockPool::queuedFiles().free(block_, bytes);
    }
    block_ = nullptr;
}

std::string_view QueuedFile::message() const
{
    if (!block_ || block_->shownAsIs)
        return {};
    return { block_->chars(), block_->messageSize };
}

std::string_view QueuedFile::path() const
{
    if (!block_)
        return {};
    return { block_->chars() + block_->messageSize, block_->pathSize };
}

std::string_view QueuedFile::extra() const
{
    if (!block_ || block_->shownAsIs)
        return {};
    const char* at = block_->chars() + block_->messageSize + (block_->extraInPath ? 0 : block_->pathSize);
    return { at, block_->extraSize };
}

std::string QueuedFile::shownText() const
{
    if (!block_)
        return {};
    if (block_->shownAsIs)
        return { block_->chars(), block_->messageSize };
    std::string text;
    // Two more bytes for the two semicolons.
    text.reserve(block_->messageSize + 2 + block_->pathSize + block_->extraSize);
    text.append(message()).append(1, ';').append(path()).append(1, ';').append(extra());
    return text;
}
