// An ordered map from a key (compared with <; keys equal when neither is
// below the other) to a small value, kept as a row of chunks of sorted
// entries. A lookup is a binary search over the chunks' first keys (one
// contiguous row) and then within one chunk, so it touches a few cache lines
// where a node-per-key tree would chase a pointer per level, and adding a key
// allocates nothing until a chunk fills. Keys that compare with nothing (NaN)
// must not be stored.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

template <class K, class V, int32_t kChunk = 64>
class OrderedIndex {
public:
    OrderedIndex() = default;
    ~OrderedIndex() { Clear(); }
    OrderedIndex(const OrderedIndex&) = delete;
    OrderedIndex& operator=(const OrderedIndex&) = delete;
    OrderedIndex(OrderedIndex&& other) noexcept { Swap(other); }
    OrderedIndex& operator=(OrderedIndex&& other) noexcept {
        Clear();
        Swap(other);
        return *this;
    }

    bool Empty() const { return m_chunks.empty(); }
    size_t Size() const { return m_size; }

    void Clear() {
        for (Chunk* c : m_chunks) delete c;
        std::vector<Chunk*>().swap(m_chunks);
        std::vector<K>().swap(m_firstKeys);
        m_size = 0;
    }

    V* Find(K key) {
        if (Empty()) return nullptr;
        Chunk& c = *m_chunks[ChunkFor(key)];
        const int32_t pos = c.LowerBound(key);
        return pos < c.count && !(key < c.keys[pos]) ? &c.values[pos] : nullptr;
    }

    // The value of the last entry whose key is below `key` (with orEqual: not
    // above it); null when there is none.
    V* LastBelow(K key, bool orEqual) {
        if (Empty()) return nullptr;
        size_t ci = ChunkFor(key);
        int32_t pos = orEqual ? m_chunks[ci]->UpperBound(key) : m_chunks[ci]->LowerBound(key);
        if (pos == 0) {
            if (ci == 0) return nullptr;
            --ci;
            pos = m_chunks[ci]->count;
        }
        return &m_chunks[ci]->values[pos - 1];
    }

    // The value of the first entry whose key is above `key`; null when none.
    V* FirstAbove(K key) {
        if (Empty()) return nullptr;
        size_t ci = ChunkFor(key);
        const int32_t pos = m_chunks[ci]->UpperBound(key);
        if (pos < m_chunks[ci]->count) return &m_chunks[ci]->values[pos];
        return ci + 1 < m_chunks.size() ? &m_chunks[ci + 1]->values[0] : nullptr;
    }

    // Adds the entry unless the key is present; gives the key's value and
    // whether it was added.
    std::pair<V*, bool> Insert(K key, const V& value) {
        if (Empty()) {
            m_chunks.push_back(new Chunk);
            m_firstKeys.push_back(key);
        }
        size_t ci = ChunkFor(key);
        int32_t pos = m_chunks[ci]->LowerBound(key);
        if (pos < m_chunks[ci]->count && !(key < m_chunks[ci]->keys[pos])) return {&m_chunks[ci]->values[pos], false};
        if (m_chunks[ci]->count == kChunk) SplitFor(ci, pos);
        Chunk& c = *m_chunks[ci];
        std::move_backward(c.keys + pos, c.keys + c.count, c.keys + c.count + 1);
        std::move_backward(c.values + pos, c.values + c.count, c.values + c.count + 1);
        c.keys[pos] = key;
        c.values[pos] = value;
        ++c.count;
        if (pos == 0) m_firstKeys[ci] = key;
        ++m_size;
        return {&c.values[pos], true};
    }

    // Adds an entry whose key is above every key present (building from an
    // ordered walk).
    void Append(K key, const V& value) {
        if (Empty() || m_chunks.back()->count == kChunk) {
            m_chunks.push_back(new Chunk);
            m_firstKeys.push_back(key);
        }
        Chunk& c = *m_chunks.back();
        c.keys[c.count] = key;
        c.values[c.count] = value;
        ++c.count;
        ++m_size;
    }

    bool Erase(K key) {
        if (Empty()) return false;
        const size_t ci = ChunkFor(key);
        Chunk& c = *m_chunks[ci];
        const int32_t pos = c.LowerBound(key);
        if (pos == c.count || key < c.keys[pos]) return false;
        std::move(c.keys + pos + 1, c.keys + c.count, c.keys + pos);
        std::move(c.values + pos + 1, c.values + c.count, c.values + pos);
        --c.count;
        --m_size;
        if (c.count == 0) {
            delete &c;
            m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(ci));
            m_firstKeys.erase(m_firstKeys.begin() + static_cast<std::ptrdiff_t>(ci));
            return true;
        }
        if (pos == 0) m_firstKeys[ci] = c.keys[0];
        if (c.count < kChunk / 4) MergeSmall(ci);
        return true;
    }

    // Entries in key order (tests and checks).
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const Chunk* c : m_chunks) {
            for (int32_t i = 0; i < c->count; ++i) fn(c->keys[i], c->values[i]);
        }
    }

private:
    struct Chunk {
        int32_t count = 0;
        K keys[kChunk];
        V values[kChunk];
        int32_t LowerBound(K key) const {
            return static_cast<int32_t>(std::lower_bound(keys, keys + count, key) - keys);
        }
        int32_t UpperBound(K key) const {
            return static_cast<int32_t>(std::upper_bound(keys, keys + count, key) - keys);
        }
    };

    // The chunk whose range holds `key`: the last whose first key is not
    // above it, or the first chunk for a key below all.
    size_t ChunkFor(K key) const {
        const auto it = std::upper_bound(m_firstKeys.begin(), m_firstKeys.end(), key);
        return it == m_firstKeys.begin() ? 0 : static_cast<size_t>(it - m_firstKeys.begin()) - 1;
    }

    // Makes room in the full chunk ci for an entry at pos; afterwards ci and
    // pos name the chunk and place it goes to. Entries added at either end
    // of the whole index start a fresh chunk, so keys that keep rising or
    // falling fill chunks whole; elsewhere the chunk is halved.
    void SplitFor(size_t& ci, int32_t& pos) {
        const bool atEnd = ci + 1 == m_chunks.size() && pos == kChunk;
        const bool atStart = ci == 0 && pos == 0;
        const int32_t keep = atEnd ? kChunk : atStart ? 0 : kChunk / 2;
        Chunk* fresh = new Chunk;
        Chunk& c = *m_chunks[ci];
        fresh->count = kChunk - keep;
        std::copy(c.keys + keep, c.keys + kChunk, fresh->keys);
        std::copy(c.values + keep, c.values + kChunk, fresh->values);
        c.count = keep;
        if (atStart) {
            // The old chunk, now empty, takes the new entry; its entries move on.
            m_chunks.insert(m_chunks.begin() + 1, fresh);
            m_firstKeys.insert(m_firstKeys.begin() + 1, m_firstKeys[0]);
            return;
        }
        // An empty fresh chunk (atEnd) gets its first key from the entry
        // about to go in.
        const K freshFirst = atEnd ? K{} : fresh->keys[0];
        m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(ci) + 1, fresh);
        m_firstKeys.insert(m_firstKeys.begin() + static_cast<std::ptrdiff_t>(ci) + 1, freshFirst);
        if (atEnd) {
            ++ci;
            pos = 0;
            return;
        }
        if (pos > keep) {
            ++ci;
            pos -= keep;
        }
    }

    // A chunk that has shrunk joins a neighbour when both fit in one,
    // so erasures cannot leave a long row of nearly empty chunks.
    void MergeSmall(size_t ci) {
        size_t into = ci;
        if (ci + 1 < m_chunks.size() && m_chunks[ci]->count + m_chunks[ci + 1]->count <= kChunk * 3 / 4) {
            into = ci;
        } else if (ci > 0 && m_chunks[ci - 1]->count + m_chunks[ci]->count <= kChunk * 3 / 4) {
            into = ci - 1;
        } else {
            return;
        }
        Chunk& a = *m_chunks[into];
        const Chunk& b = *m_chunks[into + 1];
        std::copy(b.keys, b.keys + b.count, a.keys + a.count);
        std::copy(b.values, b.values + b.count, a.values + a.count);
        a.count += b.count;
        delete m_chunks[into + 1];
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(into) + 1);
        m_firstKeys.erase(m_firstKeys.begin() + static_cast<std::ptrdiff_t>(into) + 1);
    }

    void Swap(OrderedIndex& other) noexcept {
        m_chunks.swap(other.m_chunks);
        m_firstKeys.swap(other.m_firstKeys);
        std::swap(m_size, other.m_size);
    }

    // Plain pointers, so that adding or dropping a chunk moves the row with
    // one memmove.
    std::vector<Chunk*> m_chunks;
    std::vector<K> m_firstKeys;  // m_firstKeys[i] == m_chunks[i]->keys[0]
    size_t m_size = 0;
};
