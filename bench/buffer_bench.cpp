// Buffer throughput: typed writes and reads through the position (the path
// of buffer_write and buffer_read), MD5 digests (buffer_md5) and zlib
// compression and decompression (buffer_compress, buffer_decompress) over
// mixed data. Rates are bytes of buffer data per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

namespace {

constexpr int32_t kTypedBytes = 1 << 20;  // typed runs fill a 1 MiB buffer

// Data of the kinds games keep in buffers, in 4 KiB blocks: text, small
// integers, zero runs, floats and noise.
std::vector<uint8_t> MixedData(size_t size)
{
    static const char* const kWords[] = {"player", "score", "level", "enemy", "x", "y", "health", "item", "save"};
    std::vector<uint8_t> data(size);
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32, and with the fixed seed each run gets the same bytes.
    // Callers take the top eight bits, because the low bits of such a generator repeat after short
    // periods.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t block = 0; block * 4096 < size; ++block) {
        uint8_t* p = data.data() + block * 4096;
        // The last block may be short: for a size of 10000, block 2 starts at 8192 and gets 1808
        // bytes.
        const size_t n = size - block * 4096 < 4096 ? size - block * 4096 : 4096;
        // The five kinds take turns. 1 MiB is 256 blocks, so text gets 52 of them and each other
        // kind 51.
        switch (block % 5) {
        case 0:
            for (size_t i = 0; i < n;) {
                // The 9 has to match the number of entries in kWords. A word that meets the end of
                // the block is cut there.
                const char* w = kWords[(next() >> 24) % 9];
                for (size_t k = 0; w[k] && i < n; ++k) p[i++] = static_cast<uint8_t>(w[k]);
                if (i < n) p[i++] = ' ';
            }
            break;
        case 1:
            // Whole values only; up to three bytes left at the end of a short block keep the zeros
            // the vector started with.
            for (size_t i = 0; i + 4 <= n; i += 4) {
                // The top byte, 0 to 255, becomes -128 to 127, so the upper three bytes of each
                // integer are all 0x00 or all 0xFF.
                const int32_t v = static_cast<int32_t>(next() >> 24) - 128;
                memcpy(p + i, &v, 4);
            }
            break;
        case 2: memset(p, 0, n); break;
        case 3:
            for (size_t i = 0; i + 4 <= n; i += 4) {
                // Since i advances by 4, the values are 0, 1, 2 and so on, up to 1023 in a full
                // block.
                const float f = static_cast<float>(i) * 0.25f;
                memcpy(p + i, &f, 4);
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next() >> 24);
            break;
        }
    }
    return data;
}

// Fills a fixed 1 MiB buffer with values of the type, again and again.
void TypedWrite(benchmark::State& state, int32_t type)
{
    MemoryManagerInit();
    Buffer_Standard buffer(kTypedBytes, eBuffer_Fixed, 1);
    RValue value = RValue_Real(0);
    int32_t size = BufferTypeSize(type);
    if (type == eBuffer_String) {
        RValue_MakeString(&value, "fifteen chars!!");  // 16 bytes with its zero
        size = 16;
    }
    // A 4-byte type gives 262144 values and the 16-byte string 65536; both fill the buffer
    // exactly.
    const int32_t count = kTypedBytes / size;
    for (auto _ : state) {
        // The buffer is fixed and each pass fills it, so the position must return to the start
        // before the next pass.
        buffer.Seek(eBuffer_SeekStart, 0);
        for (int32_t i = 0; i < count; ++i) {
            // The mask keeps numbers within 0 to 127, which fits even the 8-bit type. The string
            // stays as made until it is freed after the loop.
            if (type != eBuffer_String) value.val = i & 0x7F;
            buffer.Write(type, &value);
        }
        benchmark::DoNotOptimize(buffer.m_pData);
    }
    RValue_Free(&value);
    // The cast comes first so that the product is 64-bit: at 1 MiB a pass, 32 bits would overflow
    // from 2048 iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * count * size);
}

// Reads the values a run of TypedWrite left, again and again.
void TypedRead(benchmark::State& state, int32_t type)
{
    MemoryManagerInit();
    Buffer_Standard buffer(kTypedBytes, eBuffer_Fixed, 1);
    RValue value = RValue_Real(1);
    int32_t size = BufferTypeSize(type);
    if (type == eBuffer_String) {
        RValue_MakeString(&value, "fifteen chars!!");
        size = 16;
    }
    const int32_t count = kTypedBytes / size;
    // Filled once, outside the timed loop. This leaves the position at the end, so each pass seeks
    // back before it reads.
    for (int32_t i = 0; i < count; ++i) buffer.Write(type, &value);
    RValue_Free(&value);
    double sink = 0;
    for (auto _ : state) {
        buffer.Seek(eBuffer_SeekStart, 0);
        for (int32_t i = 0; i < count; ++i) {
            RValue result = RValue_Real(0);
            buffer.Read(type, &result);
            // A result that owns memory is freed at once, so strings don't pile up over the
            // passes; that cost is part of the measured time. Numbers go into the sum, which keeps
            // the reads in use.
            if (RValue_NeedsFree(result)) {
                RValue_Free(&result);
            } else {
                sink += result.val;
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * count * size);
}

// The registered functions take only the state, so the buffer type travels as the benchmark's
// integer argument and is cast back here.
void BufferWrite(benchmark::State& state) { TypedWrite(state, static_cast<int32_t>(state.range(0))); }
void BufferRead(benchmark::State& state) { TypedRead(state, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BufferWrite)->ArgName("type")->Arg(eBuffer_U8)->Arg(eBuffer_S32)->Arg(eBuffer_F64)->Arg(eBuffer_String);
BENCHMARK(BufferRead)->ArgName("type")->Arg(eBuffer_U8)->Arg(eBuffer_S32)->Arg(eBuffer_F64)->Arg(eBuffer_String);

// A grow buffer holding `size` bytes of mixed data.
void FillMixed(IBuffer& buffer, int32_t size)
{
    const std::vector<uint8_t> data = MixedData(static_cast<size_t>(size));
    buffer.WriteBytes(data.data(), 1, size);
}

void BufferMd5(benchmark::State& state)
{
    MemoryManagerInit();
    const auto size = static_cast<int32_t>(state.range(0));
    Buffer_Standard buffer(size, eBuffer_Grow, 1);
    FillMixed(buffer, size);
    RValue digest = RValue_Real(0);
    for (auto _ : state) {
        buffer.MD5(&digest, 0, size);
        // Each pass leaves a new digest value, released inside the timed loop before the next one
        // overwrites it.
        RValue_Free(&digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BufferMd5)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BufferCompress(benchmark::State& state)
{
    MemoryManagerInit();
    const auto size = static_cast<int32_t>(state.range(0));
    Buffer_Standard buffer(size, eBuffer_Grow, 1);
    FillMixed(buffer, size);
    uint32_t packed = 0;
    for (auto _ : state) {
        uint8_t* block = buffer.Compress(0, size, &packed);
        benchmark::DoNotOptimize(block);
        // The caller owns the block Compress returns, so it is freed every pass, within the
        // timing.
        MM_FREE(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    // Uncompressed over compressed size, so 1048576 bytes packed into 262144 would show 4. A
    // packed length of zero gives 0 instead of a division by zero.
    state.counters["ratio"] = packed > 0 ? double(size) / packed : 0;
}
BENCHMARK(BufferCompress)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Rate counted in uncompressed bytes produced.
void BufferDecompress(benchmark::State& state)
{
    MemoryManagerInit();
    const auto size = static_cast<int32_t>(state.range(0));
    Buffer_Standard source(size, eBuffer_Grow, 1);
    FillMixed(source, size);
    uint32_t packedLength = 0;
    // The input is compressed once before the loop, so only decompression is timed.
    uint8_t* packed = source.Compress(0, size, &packedLength);
    if (packed == nullptr) {
        state.SkipWithError("compression failed");
        return;
    }
    // Sized to the compressed data alone, since Decompress is told no offset or length.
    Buffer_Standard buffer(static_cast<int32_t>(packedLength), eBuffer_Grow, 1);
    buffer.WriteBytes(packed, 1, static_cast<int32_t>(packedLength));
    MM_FREE(packed);
    uint32_t length = 0;
    for (auto _ : state) {
        uint8_t* block = buffer.Decompress(&length);
        benchmark::DoNotOptimize(block);
        MM_FREE(block);
    }
    // Checks the length from the last pass; it starts at 0, so a length that was never set also
    // counts as an error.
    if (length != static_cast<uint32_t>(size)) state.SkipWithError("decompressed size differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BufferDecompress)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
