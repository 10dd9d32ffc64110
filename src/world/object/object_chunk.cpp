// The OBJT chunk: a list of object entries by index, each with its settings,
// physics block and event table. All offsets are file offsets and are checked
// against the game data block before they are followed.
#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/data_bytes.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/object/object.h"

namespace {

// Subtypes of the events that are not collisions stay below this; a
// collision's subtype is the other object's index.
constexpr uint32_t kSubtypeLimit = 256;

// The top bit of the sprite word counts as a marker only while bits 28-30 are all clear. That test
// keeps negative indices whole: -1 is 0xFFFFFFFF, whose guard bits are set.
constexpr uint32_t kMarkerBit = 0x80000000u;
constexpr uint32_t kMarkerGuard = 0x70000000u;  // bits 28-30

// Copies the bits and does not convert the number, so 0x3F800000 becomes 1.0f.
float WordAsFloat(uint32_t w) {
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}

// Words of an object record before its shape points, by the data's version.
uint32_t FixedWords(int32_t version) { return version >= 9 ? 20 : version >= 6 ? 17 : 8; }

// Checked word reads from the game data block.
struct Reader {
    const uint8_t* file;
    uint64_t size;
    // Offsets are 64-bit, so sums built from 32-bit file words do not wrap before they are checked
    // against the size.
    bool Word(uint64_t at, uint32_t* out) const { return ReadU32At(file, size, at, out); }
};

// A parent chain that comes back to an object it passed: the walk from each
// object may take at most one step per object.
bool ParentsLoop(int32_t* loopingObject) {
    const int32_t limit = Object_Count();
    for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
        CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        int32_t steps = 0;
        // A negative index or an empty slot ends the chain, so a parent that was never loaded is
        // no loop.
        for (int32_t p = object->m_parentIndex; p >= 0;) {
            CObject* parent = Object_Get(p);
            if (parent == nullptr) break;
            // Meeting i again catches a loop through i itself. The step limit catches a chain that
            // runs into a loop further up: with three objects and parents 0 to 1, 1 to 2 and 2 to
            // 1, the walk from 0 never meets 0 and stops at its fourth step. The object reported
            // may therefore only lead into the loop.
            if (p == i || ++steps > limit) {
                *loopingObject = i;
                return true;
            }
            p = parent->m_parentIndex;
        }
    }
    return false;
}

}  // namespace

// Fills the object from its record: fixed words, then shape points (version 6 and up), then the
// event table. A failure can leave it partly filled, and the caller must then discard it.
// g_ObjectSlotCount has to be set beforehand, as it bounds the collision subtypes.
bool CObject::LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    ClearPhysics();
    const Reader r{file, fileSize};
    const int32_t v = g_GameHeader.bytecodeVersion;
    const uint32_t fixedWords = FixedWords(v);
    // The word lambda below checks nothing itself, so this one test covers its reads. Each version
    // block must stay within its FixedWords: 8 words reach index 7, 17 reach 16 and 20 reach 19.
    if (!RangeFits(fileSize, entry, 4ull * fixedWords)) {
        return ReportBadChunk("OBJT", "object %d runs past the file", m_index);
    }
    auto word = [&](uint32_t i) { return LoadU32(file + entry + 4ull * i); };

    uint32_t sprite = word(1);
    // 0x80000005 records the marker in g_ObjectMarkerWord and leaves sprite 5, while 0xFFFFFFFF
    // skips this block and stays -1. The marker word is only ever or-ed here, so one marked object
    // is enough to set it.
    if ((sprite & kMarkerGuard) == 0) {
        g_ObjectMarkerWord |= sprite & kMarkerBit;
        sprite &= ~kMarkerBit;
    }
    m_spriteIndex = static_cast<int32_t>(sprite);
    m_flags &= ~(OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT);
    if (word(3) != 0) m_flags |= OBJECT_SOLID;
    if (word(2) != 0) m_flags |= OBJECT_VISIBLE;
    if (word(5) != 0) m_flags |= OBJECT_PERSISTENT;
    m_depth = static_cast<int32_t>(word(4));
    m_parentIndex = static_cast<int32_t>(word(6));
    m_maskIndex = static_cast<int32_t>(word(7));

    uint64_t at = entry + 4ull * fixedWords;
    if (v >= 6) {
        m_usesPhysics = word(8) != 0;
        m_sensor = word(9) != 0;
        m_shapeKind = static_cast<int32_t>(word(10));
        m_density = WordAsFloat(word(11));
        m_restitution = WordAsFloat(word(12));
        m_collisionGroup = static_cast<int32_t>(word(13));
        m_linearDamping = WordAsFloat(word(14));
        m_angularDamping = WordAsFloat(word(15));
        const int32_t points = static_cast<int32_t>(word(16));
        if (v >= 9) {
            m_friction = WordAsFloat(word(17));
            m_awake = word(18) != 0;
            m_kinematic = word(19) != 0;
        }
        // The sign is tested before the cast to unsigned, and the range before the allocation, so
        // a damaged count cannot ask for memory the file could not fill.
        if (points < 0 || !RangeFits(fileSize, at, 8ull * static_cast<uint32_t>(points))) {
            return ReportBadChunk("OBJT", "the %d shape points of object %d run past the file", points, m_index);
        }
        if (points > 0) {
            m_pPoints = static_cast<ObjectShapePoint*>(MM_ALLOC(sizeof(ObjectShapePoint) * static_cast<uint32_t>(points)));
            for (int32_t k = 0; k < points; ++k) {
                m_pPoints[k].x = WordAsFloat(LoadU32(file + at + 8ull * k));
                m_pPoints[k].y = WordAsFloat(LoadU32(file + at + 8ull * k + 4));
            }
            m_pointCount = points;
        }
        // The event table follows the points directly. In version 9 data with 3 points it starts
        // at 80 + 24 = 104 bytes after the entry.
        at += 8ull * static_cast<uint32_t>(points);
    }

    uint32_t typeCount;
    if (!r.Word(at, &typeCount) || !RangeFits(fileSize, at + 4, 4ull * typeCount)) {
        return ReportBadChunk("OBJT", "the event table of object %d runs past the file", m_index);
    }
    // Types beyond the last known one are passed over.
    const uint32_t types = typeCount < OBJECT_EVENT_TYPE_COUNT ? typeCount : OBJECT_EVENT_TYPE_COUNT;
    // A list's position in the table is its event type, so t indexes m_events directly.
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t list = LoadU32(file + at + 4 + 4ull * t);
        uint32_t count;
        if (!r.Word(list, &count) || !RangeFits(fileSize, static_cast<uint64_t>(list) + 4, 4ull * count)) {
            return ReportBadChunk("OBJT", "the type %u events of object %d run past the file", t, m_index);
        }
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t record = LoadU32(file + list + 4 + 4ull * k);
            uint32_t subtype;
            if (!r.Word(record, &subtype)) {
                return ReportBadChunk("OBJT", "an event of type %u of object %d lies outside the file", t, m_index);
            }
            // A collision may name an object whose slot has not been loaded yet, so only the index
            // is bounded here and the object is not looked up.
            const uint32_t limit = t == EVENT_COLLISION ? static_cast<uint32_t>(g_ObjectSlotCount) : kSubtypeLimit;
            if (subtype >= limit) {
                return ReportBadChunk("OBJT", "object %d has an event of type %u with subtype %d", m_index, t,
                                      static_cast<int32_t>(subtype));
            }
            CObjectEventList& events = m_events[t];
            // The list is indexed by subtype and grows to just hold it. Subtype 5 arriving at an
            // empty list gives 6 slots, of which 0 to 4 are null, so readers must expect null
            // entries below count.
            if (static_cast<int32_t>(subtype) >= events.count) {
                const int32_t grown = static_cast<int32_t>(subtype) + 1;
                events.events =
                    static_cast<CEvent**>(MM_REALLOC(events.events, sizeof(CEvent*) * static_cast<uint32_t>(grown)));
                for (int32_t s = events.count; s < grown; ++s) events.events[s] = nullptr;
                events.count = grown;
            }
            // A subtype that occurs twice reuses the event already in its slot instead of
            // replacing the pointer.
            if (events.events[subtype] == nullptr) events.events[subtype] = new CEvent();
            if (!events.events[subtype]->Load(file, fileSize, static_cast<uint64_t>(record) + 4)) {
                return ReportBadChunk("OBJT", "the actions of an event of type %u of object %d lie outside the file", t,
                                      m_index);
            }
        }
    }
    // Answers worked out from the lists before they were read are stale.
    ++g_EventTableGeneration;
    return true;
}

bool Object_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("OBJT", "%u bytes hold no object count", size);
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids overflow in count * 4, and the size test above keeps size - 4 from
    // wrapping. A 12-byte chunk holds at most 2 offsets.
    if (count > (size - 4) / 4) return ReportBadChunk("OBJT", "the list of %u objects runs past the chunk", count);
    if (count > static_cast<uint32_t>(OBJECT_INDEX_LIMIT)) {
        return ReportBadChunk("OBJT", "%u objects are more than object indices allow", count);
    }
    // A second object chunk replaces the first.
    Object_Free();
    Object_Init();
    // Must be set before the first object loads, because LoadFromData checks collision subtypes
    // against it.
    g_ObjectSlotCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4ull * i);
        // A zero offset leaves the slot empty, and later objects keep their indices.
        if (entry == 0) continue;
        uint32_t nameAt;
        if (!ReadU32At(file, fileSize, entry, &nameAt)) {
            return ReportBadChunk("OBJT", "object %u lies outside the file", i);
        }
        if (nameAt != 0 && !TextFits(file, fileSize, nameAt)) {
            return ReportBadChunk("OBJT", "the name of object %u lies outside the file", i);
        }
        auto* object = new CObject(static_cast<int32_t>(i));
        // The object enters the table only after it has loaded and been named, so on failure it is
        // still owned here and must be deleted here.
        if (!object->LoadFromData(file, fileSize, entry)) {
            delete object;
            return false;
        }
        object->SetName(nameAt != 0 ? reinterpret_cast<const char*>(file + nameAt) : nullptr);
        Object_Insert(object);
    }
    int32_t looping;
    // Parents may have a higher index than their children, so the check waits until every object
    // is in, and it comes before the links are made.
    if (ParentsLoop(&looping)) return ReportBadChunk("OBJT", "the parents of object %d form a loop", looping);
    Object_LinkParents();
    return true;
}

// Walks the same layout as LoadFromData without building objects or reporting errors. Damaged
// entries are passed over, and the first event with a code index of 0 or more settles the answer.
bool Object_ChunkRunsCode(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return false;
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return false;
    const Reader r{file, fileSize};
    const int32_t v = g_GameHeader.bytecodeVersion;
    const uint32_t fixedWords = FixedWords(v);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = LoadU32(payload + 4 + 4ull * i);
        if (entry == 0 || !RangeFits(fileSize, entry, 4ull * fixedWords)) continue;
        uint64_t at = entry + 4ull * fixedWords;
        if (v >= 6) {
            const int32_t points = static_cast<int32_t>(LoadU32(file + entry + 4ull * 16));
            if (points < 0) continue;
            // The points need no range check of their own: if they run past the file, reading the
            // type count behind them fails.
            at += 8ull * static_cast<uint32_t>(points);
        }
        uint32_t typeCount;
        if (!r.Word(at, &typeCount) || !RangeFits(fileSize, at + 4, 4ull * typeCount)) continue;
        const uint32_t types = typeCount < OBJECT_EVENT_TYPE_COUNT ? typeCount : OBJECT_EVENT_TYPE_COUNT;
        for (uint32_t t = 0; t < types; ++t) {
            const uint32_t list = LoadU32(file + at + 4 + 4ull * t);
            uint32_t events;
            // A bad list ends the scan of this object only, and the outer loop goes on with the
            // next one.
            if (!r.Word(list, &events) || !RangeFits(fileSize, static_cast<uint64_t>(list) + 4, 4ull * events)) break;
            for (uint32_t k = 0; k < events; ++k) {
                const uint32_t record = LoadU32(file + list + 4 + 4ull * k);
                int32_t code;
                if (Event_ActionListCode(file, fileSize, static_cast<uint64_t>(record) + 4, &code) && code >= 0) {
                    return true;
                }
            }
        }
    }
    return false;
}
