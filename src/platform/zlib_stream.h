#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// Deflate and inflate with the zlib wrapper (RFC 1950) around the data.
// Every function here raises EZlibError on failure, with zlib's reason.

class EZlibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compresses everything written into one zlib stream held in memory.
class ZlibCompressor {
public:
    // level: 0 (store) to 9 (best compression).
    explicit ZlibCompressor(int level);
    ~ZlibCompressor();
    ZlibCompressor(const ZlibCompressor&) = delete;
    ZlibCompressor& operator=(const ZlibCompressor&) = delete;

    void write(const std::uint8_t* data, std::size_t size);
    // Number of bytes written so far, before compression.
    std::size_t bytesIn() const { return bytesIn_; }
    // Completes the stream and hands over the compressed bytes; nothing may
    // be written afterwards.
    std::vector<std::uint8_t> finish();

private:
    void run(int flush);

    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::uint8_t> out_;
    std::size_t bytesIn_ = 0;
    bool finished_ = false;
};

// Fills `buffer` with up to `capacity` bytes of compressed input and returns
// how many it gave; 0 means the input has ended.
using ZlibSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

// Decompresses one zlib stream pulled from a source in small pieces, so that
// memory follows the data actually present, not what a header claims.
class ZlibDecompressor {
public:
    explicit ZlibDecompressor(ZlibSource source);
    ~ZlibDecompressor();
    ZlibDecompressor(const ZlibDecompressor&) = delete;
    ZlibDecompressor& operator=(const ZlibDecompressor&) = delete;

    // Reads up to `size` bytes; fewer only when the zlib stream has ended
    // (its checksum verified). A damaged stream, or input that ends before
    // the stream does, raises.
    std::size_t read(std::uint8_t* out, std::size_t size);
    bool atEnd() const { return ended_; }
    // Input taken from the source but lying beyond the end of the stream.
    std::size_t unusedInput() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    ZlibSource source_;
    std::vector<std::uint8_t> input_;
    bool ended_ = false;
};
