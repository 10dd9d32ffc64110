// The collision tree against a brute-force model: a byte string drives
// inserts, moves (in place, or removing under the stored box or, to reach
// the fallback, under a wrong one), removals and rectangle and segment searches; after
// every step the tree's invariants are checked (levels, 2..6 entries in
// every node below the root, covers, exactly the model's entries) and
// every search must find exactly the entries the model says. Shared by the
// fuzz target and the replay of its corpus in the tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "room/collision/collision_tree.h"
#include "room/collision/rtree.h"

namespace collision_tree_model {

inline CInstance* Data(int id) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(id + 1) * 64); }

inline bool Contains(const RTreeRect& outer, const RTreeRect& inner) {
    return outer.minx <= inner.minx && outer.miny <= inner.miny && outer.maxx >= inner.maxx && outer.maxy >= inner.maxy;
}

// Empty when the subtree holds; collects its leaf entries.
inline std::string CheckNode(const RTreeNode* node, bool root, int32_t level,
                             std::map<CInstance*, RTreeRect>* entries) {
    char text[160];
    if (node->level != level) {
        snprintf(text, sizeof(text), "node level %d where %d belongs", node->level, level);
        return text;
    }
    if (node->count > RTREE_MAX_NODES || (!root && node->count < RTREE_MIN_NODES) ||
        (root && level > 0 && node->count < 2)) {
        snprintf(text, sizeof(text), "node of level %d holds %d entries", level, node->count);
        return text;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeBranch& b = node->branch[i];
        if (level == 0) {
            if (!entries->emplace(b.data, b.rect).second) return "an entry is in the tree twice";
            continue;
        }
        std::map<CInstance*, RTreeRect> below;
        const std::string inner = CheckNode(b.child, false, level - 1, &below);
        if (!inner.empty()) return inner;
        for (const auto& e : below) {
            if (!Contains(b.rect, e.second)) return "a slot's box does not cover an entry below it";
            if (!entries->emplace(e.first, e.second).second) return "an entry is in the tree twice";
        }
    }
    return "";
}

inline std::string Check(const RTree& tree, const std::map<CInstance*, RTreeRect>& model) {
    std::map<CInstance*, RTreeRect> entries;
    const std::string problem = CheckNode(tree.m_root, true, tree.m_root->level, &entries);
    if (!problem.empty()) return problem;
    if (entries.size() != model.size()) return "the tree and the model hold different numbers of entries";
    for (const auto& e : entries) {
        auto it = model.find(e.first);
        if (it == model.end()) return "the tree holds an entry the model does not";
        const RTreeRect& r = it->second;
        if (r.minx != e.second.minx || r.miny != e.second.miny || r.maxx != e.second.maxx || r.maxy != e.second.maxy)
            return "an entry is stored under another box than the model's";
    }
    return "";
}

inline bool Collect(CInstance* data, void* user) {
    static_cast<std::set<CInstance*>*>(user)->insert(data);
    return true;
}

// Reads bytes as they come; past the end everything reads 0.
struct Reader {
    const uint8_t* data;
    size_t size, at;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Coordinate() {
        const uint8_t kind = Byte();
        const int8_t v = static_cast<int8_t>(Byte());
        switch (kind & 7) {
        case 0:
            return INT32_MIN + (v & 3);
        case 1:
            return INT32_MAX - (v & 3);
        case 2:
            return v * 1000;
        default:
            return v;
        }
    }
    RTreeRect Rect() {
        const int32_t x1 = Coordinate(), y1 = Coordinate(), x2 = Coordinate(), y2 = Coordinate();
        return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    }
};

// Runs the operations; empty when every check held, else what failed.
inline std::string Run(const uint8_t* data, size_t size) {
    RTree tree(4);  // small blocks, so that several are made and reused
    std::map<CInstance*, RTreeRect> model;
    Reader in{data, size, 0};
    int steps = 0;
    while (in.at < in.size && steps++ < 4000) {
        const uint8_t op = in.Byte();
        const int id = in.Byte() & 63;
        CInstance* d = Data(id);
        switch (op % 5) {
        case 0: {  // insert; a present entry moves, in place when the covers allow
            const RTreeRect r = in.Rect();
            auto it = model.find(d);
            if (it == model.end()) {
                tree.Insert(r, d);
            } else {
                const RTree::MoveResult moved = tree.MoveOrRemove(it->second, r, d);
                if (moved == RTree::MOVE_NOT_FOUND) return "a stored entry was not found under its box";
                if (moved == RTree::MOVE_REMOVED) tree.Insert(r, d);
            }
            model[d] = r;
            break;
        }
        case 1: {  // remove under a wrong box: the root's cover must find it
            const RTreeRect wrong = in.Rect();
            auto it = model.find(d);
            const bool missing = CollisionTreeRemoveRect(&tree, wrong.minx, wrong.miny, wrong.maxx, wrong.maxy, d, true);
            if (it != model.end() && missing) return "the fallback removal missed a stored entry";
            if (it == model.end() && !missing) return "a removal found an entry that was never stored";
            model.erase(d);
            break;
        }
        case 2: {  // remove under the stored box
            auto it = model.find(d);
            if (it == model.end()) break;
            if (tree.Remove(it->second, d)) return "a stored entry was not found under its box";
            model.erase(it);
            break;
        }
        case 3: {  // rectangle search
            const RTreeRect q = in.Rect();
            std::set<CInstance*> hits, want;
            int32_t found = 0;
            RTree::Search(tree.m_root, q, &found, Collect, &hits);
            for (const auto& e : model)
                if (RTreeRect_Overlap(q, e.second)) want.insert(e.first);
            if (hits != want || found != static_cast<int32_t>(want.size()))
                return "a rectangle search found other entries than the model";
            break;
        }
        default: {  // segment search
            const double x1 = static_cast<int8_t>(in.Byte()) * 2.5, y1 = static_cast<int8_t>(in.Byte()) * 2.5;
            const double x2 = static_cast<int8_t>(in.Byte()) * 2.5, y2 = static_cast<int8_t>(in.Byte()) * 2.5;
            const bool swap = x1 > x2;
            const RTreeSegment s{swap ? x2 : x1, swap ? y2 : y1, std::abs(x2 - x1), swap ? y1 - y2 : y2 - y1};
            std::set<CInstance*> hits, want;
            RTree::SearchSegment(tree.m_root, s, nullptr, Collect, &hits);
            for (const auto& e : model)
                if (RTree::SegmentOverlapsRect(e.second, s)) want.insert(e.first);
            if (hits != want) return "a segment search found other entries than the model";
            break;
        }
        }
        const std::string problem = Check(tree, model);
        if (!problem.empty()) return problem;
    }
    return "";
}

}  // namespace collision_tree_model
