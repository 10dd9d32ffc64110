// A growable little-endian byte stream in memory with one position for
// reading and writing; also zlib sub-streams, the hexadecimal text form and
// the script text descrambler.
#pragma once
#include <cstdint>

class CStream {
public:
    // A non-zero size allocates that many zeroed bytes.
    explicit CStream(int32_t initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Takes the block (from the memory manager) as the data, position 0; the
    // reference flag is left as it is.
    void Attach(void* block, int64_t size);
    void* GetMemory() const { return m_data; }
    int32_t GetSize() const { return static_cast<int32_t>(m_size); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
    void SetPosition(int32_t position) { m_position = position; }
    // origin 0 start, 1 position, 2 size; other origins change nothing.
    int32_t Seek(int32_t offset, int32_t origin);

    // Reads the whole file through the path rules (save area, then bundle),
    // without its first `skip` bytes; the stream stays empty when it is found
    // in neither place.
    void LoadFromFile(const char* name, int32_t skip);
    // See the .cpp; returns the bytes taken.
    int64_t CopyFrom(CStream* source, int64_t count, bool share);

    int64_t ReadBuffer(void* destination, int64_t count);
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    bool ReadBoolean();
    // A new text (memory manager): u32 length then the bytes; null for length
    // 0, the empty text at the end.
    char* ReadString();
    // A new owning stream with the next u32-length-prefixed bytes.
    CStream* ReadStream();

    int64_t WriteBuffer(const void* source, int64_t count);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    void WriteBoolean(int32_t value);  // the low byte, then three zero bytes
    void WriteString(const char* text);
    // u32 length, then the zlib stream of the whole source.
    void WriteCompressed(CStream* source);

    // Upper-case hexadecimal of the bytes before the position, as a new text;
    // null when the position is 0 or less.
    char* ConvertToHex();
    void ConvertFromHex(const char* text);
    // Undoes the byte substitution of stored script texts.
    void Descramble(int32_t seed, int64_t first, int64_t count);

    bool m_reference;  // the data belongs to someone else
    int64_t m_size;
    int64_t m_position;
    uint8_t* m_data;

private:
    bool Reserve(int64_t count);
    bool MakeOwned();
    bool Available(int64_t count) const;
    void ReleaseData();
};

// Reads a u32 length L and inflates the next L bytes into a new owning stream
// (position 0); null when the data is not a whole zlib stream.
CStream* ZDecompressStream(CStream* stream);
