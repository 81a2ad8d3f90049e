/*
 * Checks that ZlibCompressor and ZlibDecompressor round-trip a sample of 100000 bytes, with the
 * decompressor pulling its input through a source that hands out small pieces. It also checks that
 * the end of the stream is found and that bytes after it are counted as unused. Finally, it checks
 * that a wrong checksum or a cut stream raise EZlibError with zlib's reason.
 */
#include "platform/zlib_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// A source that hands out at most `piece` bytes per call.
ZlibSource sourceOf(const std::vector<std::uint8_t>& bytes, std::size_t piece)
{
    // Shared, so every copy of the lambda moves the same position; bytes is held by reference and
    // must outlive the source.
    auto at = std::make_shared<std::size_t>(0);
    return [&bytes, piece, at](std::uint8_t* buffer, std::size_t capacity) {
        // Gives 0 once every byte has been handed out.
        const std::size_t n = std::min({ capacity, piece, bytes.size() - *at });
        std::copy_n(bytes.data() + *at, n, buffer);
        *at += n;
        return n;
    };
}

std::vector<std::uint8_t> sample()
{
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * i / 7);
    return data;
}

} // namespace

TEST(ZlibStream, RoundTripsInSmallPiecesAndReportsInputBeyondTheEnd)
{
    const std::vector<std::uint8_t> data = sample();
    ZlibCompressor compressor(9);
    compressor.write(data.data(), 1000);
    compressor.write(data.data() + 1000, data.size() - 1000);
    EXPECT_EQ(compressor.bytesIn(), data.size());
    std::vector<std::uint8_t> input = compressor.finish();
    ASSERT_EQ(input[0], 0x78); // zlib wrapper, 32 KiB window
    EXPECT_EQ(input[1], 0xDA); // best compression
    input.insert(input.end(), { 'a', 'b', 'c' });

    for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 4096 } }) {
        ZlibDecompressor inflater(sourceOf(input, piece));
        // Ten spare bytes show that read stops at the stream's end and returns 100000.
        std::vector<std::uint8_t> out(data.size() + 10);
        EXPECT_EQ(inflater.read(out.data(), out.size()), data.size());
        out.resize(data.size());
        EXPECT_EQ(out, data);
        EXPECT_TRUE(inflater.atEnd());
        // With one-byte pieces nothing past the end is pulled; a 4096-byte piece brings the three
        // trailing bytes along.
        EXPECT_EQ(inflater.unusedInput(), piece == 1 ? 0u : 3u);
    }
}

TEST(ZlibStream, RaisesForDamagedOrShortInput)
{
    const std::vector<std::uint8_t> data = sample();
    ZlibCompressor compressor(9);
    compressor.write(data.data(), data.size());
    const std::vector<std::uint8_t> whole = compressor.finish();
    std::vector<std::uint8_t> wrongChecksum = whole;
    // Changes the last byte, which lies in zlib's trailing Adler-32 checksum.
    wrongChecksum.back() ^= 0xFF;
    // Drops the last ten bytes so the stream ends early.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 10);

    const std::pair<const std::vector<std::uint8_t>*, const char*> cases[] = {
        { &wrongChecksum, "incorrect data check" },
        { &cut, "unexpected end of compressed data" },
    };
    for (const auto& [input, reason] : cases) {
        ZlibDecompressor inflater(sourceOf(*input, 4096));
        std::vector<std::uint8_t> out(data.size() + 1);
        try {
            inflater.read(out.data(), out.size());
            ADD_FAILURE() << "no error";
        } catch (const EZlibError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}
