// The stand-in's view of the library's binary interface, written from the
// published layouts and nothing of the runner's: interfaces are objects whose
// first word points at a table of functions indexed by slot (each function
// takes the object first, as a member function does); records are byte
// blocks written and read at their published offsets; the runner's callback
// objects are reached through their own table (slot 0 Run(record), slot 1
// Run(record, I/O failure, handle), slot 2 the record size) and their flags
// byte and record id after the table pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace standin {

// The 64-bit Steam id, passed and returned by value as a byte-aligned
// 8-byte class (so a 32-bit Linux caller gets it through a result pointer).
#pragma pack(push, 1)
struct SteamId {
    uint64_t value;
};
#pragma pack(pop)
static_assert(sizeof(SteamId) == 8 && alignof(SteamId) == 1, "the id is 8 bytes, byte-aligned");

// A record in the making: `size` bytes, fields put at their offsets.
class Record {
public:
    explicit Record(size_t size) : m_bytes(size, '\0') {}
    template <typename T>
    Record& Put(size_t offset, T value) {
        std::memcpy(&m_bytes[offset], &value, sizeof(T));
        return *this;
    }
    Record& Text(size_t offset, size_t capacity, const std::string& text) {
        const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
        std::memcpy(&m_bytes[offset], text.data(), n);
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }
    void* Data() { return m_bytes.data(); }

private:
    std::string m_bytes;
};

template <typename T>
void PutAt(void* base, size_t offset, T value) {
    std::memcpy(static_cast<char*>(base) + offset, &value, sizeof(T));
}
template <typename T>
T GetAt(const void* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof(T));
    return value;
}

// The runner's callback object.
inline void* ObjectSlot(void* object, int slot) { return (*static_cast<void***>(object))[slot]; }
inline uint8_t& ObjectFlags(void* object) { return *(static_cast<uint8_t*>(object) + sizeof(void*)); }
inline int32_t ObjectRecordId(void* object) { return GetAt<int32_t>(object, sizeof(void*) + 4); }
inline void SetObjectRecordId(void* object, int32_t id) { PutAt<int32_t>(object, sizeof(void*) + 4, id); }
constexpr uint8_t kFlagRegistered = 0x01;
constexpr uint8_t kFlagGameServer = 0x02;

inline void RunRecord(void* object, void* record) {
    reinterpret_cast<void (*)(void*, void*)>(ObjectSlot(object, 0))(object, record);
}
inline void RunResult(void* object, void* record, bool ioFailure, uint64_t call) {
    reinterpret_cast<void (*)(void*, void*, bool, uint64_t)>(ObjectSlot(object, 1))(object, record, ioFailure, call);
}
inline int RecordSizeOf(void* object) { return reinterpret_cast<int (*)(void*)>(ObjectSlot(object, 2))(object); }

// One interface object: its table pointer first. The table is a C++ one:
// the offset-to-top word and the type information come before the address
// point the object holds (a sanitizer that checks a member call's dynamic
// type reads them). Unfilled slots stop the program, naming the interface
// and the slot the runner called.
class Interface {
public:
    Interface(const char* version, const std::type_info& type, int slots);
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    template <typename R, typename... A>
    void Set(int slot, const char* method, R (*fn)(void*, A...)) {
        SetSlot(slot, method, reinterpret_cast<void*>(fn));
    }
    const char* Version() const { return m_version; }
    // The function in a slot named `method`, or null.
    void* Find(const char* method) const;

private:
    void SetSlot(int slot, const char* method, void* fn);

    void** m_table;  // first: what the caller's code reads as the table pointer
    const char* m_version;
    std::vector<void*> m_words;  // offset to top, type information, the slots
    std::vector<void*> m_slots;
    std::vector<std::string> m_names;
};

}  // namespace standin
