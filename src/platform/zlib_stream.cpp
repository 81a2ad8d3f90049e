/*
 * Streams data through zlib's deflate and inflate. ZlibCompressor pushes each write through
 * deflate into an in-memory vector in 16 KiB output chunks and closes the stream in finish().
 * ZlibDecompressor pulls compressed input from its source into a 16 KiB buffer only when inflate
 * has used up the previous piece, and it fills the caller's buffer until the stream ends. Both
 * keep the z_stream behind a State held by unique_ptr, and their destructors end the stream.
 * Failures become EZlibError, carrying zlib's own message where it gave one.
 */
#include "platform/zlib_stream.h"

#include <zlib.h>

#include <limits>
#include <string>

namespace {

// Size of the compressor's output chunk on the stack and of the decompressor's input buffer.
constexpr std::size_t chunkSize = 16 * 1024;

// Prefers the stream's msg, which zlib fills for many failures, over the generic text that zError
// gives for the code.
[[noreturn]] void raise(const char* operation, int code, const z_stream& stream)
{
    std::string message = std::string("zlib ") + operation + " error: ";
    message += stream.msg != nullptr ? stream.msg : zError(code);
    throw EZlibError(message);
}

} // namespace

// Value-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
struct ZlibCompressor::State {
    z_stream stream {};
};

ZlibCompressor::ZlibCompressor(int level)
    : state_(std::make_unique<State>())
{
    const int code = deflateInit(&state_->stream, level);
    if (code != Z_OK)
        raise("compression", code, state_->stream);
}

ZlibCompressor::~ZlibCompressor()
{
    deflateEnd(&state_->stream);
}

// With Z_NO_FLUSH it stops once a call leaves output room unused, which means all input was taken.
// With Z_FINISH it keeps draining until Z_STREAM_END, because the end of the stream may need
// several chunks.
void ZlibCompressor::run(int flush)
{
    z_stream& s = state_->stream;
    std::uint8_t chunk[chunkSize];
    for (;;) {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        const int code = deflate(&s, flush);
        if (code == Z_STREAM_ERROR)
            raise("compression", code, s);
        // Keeps only what deflate produced: the chunk size minus the room left over.
        out_.insert(out_.end(), chunk, chunk + (sizeof chunk - s.avail_out));
        if (flush == Z_FINISH ? code == Z_STREAM_END : s.avail_out != 0)
            return;
    }
}

void ZlibCompressor::write(const std::uint8_t* data, std::size_t size)
{
    if (finished_)
        throw EZlibError("zlib compression error: stream already finished");
    z_stream& s = state_->stream;
    while (size > 0) {
        // avail_in is 32 bits wide; feed larger blocks in parts.
        const auto part = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        // zlib's next_in is not const in its API, but deflate only reads through it.
        s.next_in = const_cast<Bytef*>(data);
        s.avail_in = part;
        run(Z_NO_FLUSH);
        data += part;
        size -= part;
        // run() has taken all of this part before this line, so the count covers accepted bytes
        // only.
        bytesIn_ += part;
    }
}

std::vector<std::uint8_t> ZlibCompressor::finish()
{
    if (!finished_) {
        // Z_FINISH then adds no input from a stale pointer.
        state_->stream.avail_in = 0;
        run(Z_FINISH);
        finished_ = true;
    }
    return std::move(out_);
}

struct ZlibDecompressor::State {
    z_stream stream {};
};

// The input buffer is sized once, so the source is never asked for more than chunkSize bytes.
ZlibDecompressor::ZlibDecompressor(ZlibSource source)
    : state_(std::make_unique<State>())
    , source_(std::move(source))
    , input_(chunkSize)
{
    const int code = inflateInit(&state_->stream);
    if (code != Z_OK)
        raise("decompression", code, state_->stream);
}

ZlibDecompressor::~ZlibDecompressor()
{
    inflateEnd(&state_->stream);
}

// Example: with size 100, if inflate gives 60 bytes and then reports Z_STREAM_END, read returns 60
// and every later call returns 0.
std::size_t ZlibDecompressor::read(std::uint8_t* out, std::size_t size)
{
    z_stream& s = state_->stream;
    std::size_t done = 0;
    while (done < size && !ended_) {
        if (s.avail_in == 0) {
            const std::size_t got = source_(input_.data(), input_.size());
            // The source ran dry before Z_STREAM_END, so the data is cut short.
            if (got == 0)
                throw EZlibError("zlib decompression error: unexpected end of compressed data");
            s.next_in = input_.data();
            s.avail_in = static_cast<uInt>(got);
        }
        const auto want = static_cast<uInt>(std::min<std::size_t>(size - done, std::numeric_limits<uInt>::max()));
        s.next_out = out + done;
        s.avail_out = want;
        const int code = inflate(&s, Z_NO_FLUSH);
        done += want - s.avail_out;
        // Z_BUF_ERROR only means no progress this round, usually because the input is used up; the
        // loop then refills it.
        if (code == Z_STREAM_END)
            ended_ = true;
        else if (code == Z_NEED_DICT)
            throw EZlibError("zlib decompression error: stream needs a preset dictionary");
        else if (code != Z_OK && code != Z_BUF_ERROR)
            raise("decompression", code, s);
    }
    return done;
}

std::size_t ZlibDecompressor::unusedInput() const
{
    // After the end, avail_in is the part of the last piece read from the source that lies past
    // the stream's trailer.
    return ended_ ? state_->stream.avail_in : 0;
}
