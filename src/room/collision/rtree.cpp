/*
 * Keeps instance boxes in a height-balanced tree whose leaves are level 0, so that a search can
 * skip a whole subtree when its cover misses the query. Insertion descends to the requested level
 * and widens covers on the way back; a full node splits and passes its new sibling up, and a split
 * at the top makes a new root. Removal and moving walk down by the old box, collect nodes left too
 * small in a list, and put their entries back only after the walk ends. Node storage comes from
 * blocks and a free list, which all of these paths share through AllocNode and FreeNode.
 */
#include "room/collision/rtree.h"

#include <algorithm>
#include <cmath>

#include "foundation/memory_manager.h"

// The unit of node storage: one array of m_nodesPerBlock nodes. A node's memory is released only
// with its whole block, so node pointers stay valid until the tree is destroyed.
struct RTree::Block {
    Block* next;
    RTreeNode* nodes;
};

// A node waiting for its entries to be inserted again after a removal.
struct RTree::ReinsertEntry {
    ReinsertEntry* next;
    RTreeNode* node;
};

RTreeRect RTreeRect_Combine(const RTreeRect& a, const RTreeRect& b) {
    return {std::min(a.minx, b.minx), std::min(a.miny, b.miny), std::max(a.maxx, b.maxx), std::max(a.maxy, b.maxy)};
}

float RTreeRect_Area(const RTreeRect& r) {
    // The edges become floats before the subtraction because the difference of two distant int32
    // edges could overflow. A box one pixel wide or high has area 0, so several slots can tie in
    // the comparisons below.
    return (static_cast<float>(r.maxx) - static_cast<float>(r.minx)) *
           (static_cast<float>(r.maxy) - static_cast<float>(r.miny));
}

// The size is raised to at least 1: with 0, a fresh block would already count as full and hold no
// node to hand out. The root exists from the start as an empty leaf, so m_root is never null.
RTree::RTree(int32_t nodesPerBlock)
    : m_root(nullptr), m_nodesPerBlock(nodesPerBlock > 0 ? nodesPerBlock : 1), m_blocks(nullptr), m_usedInBlock(0),
      m_freeList(nullptr) {
    m_root = AllocNode();
    m_root->level = 0;
}

// Nodes are not visited one by one, since both the live and the released ones lie inside the
// blocks. The next link is read before its block is freed.
RTree::~RTree() {
    while (m_blocks != nullptr) {
        Block* next = m_blocks->next;
        MM_FREE(m_blocks->nodes);
        MM_FREE(m_blocks);
        m_blocks = next;
    }
}

RTreeNode* RTree::AllocNode() {
    RTreeNode* node;
    // Released nodes are used up before a block is touched. A reused node still holds its old
    // branches, so only slots below count may be read.
    if (m_freeList != nullptr) {
        node = m_freeList;
        m_freeList = node->branch[0].child;
    } else {
        if (m_blocks == nullptr || m_usedInBlock == m_nodesPerBlock) {
            auto* block = static_cast<Block*>(MM_ALLOC_CLEAR(sizeof(Block)));
            block->nodes = static_cast<RTreeNode*>(MM_ALLOC_CLEAR(sizeof(RTreeNode) * static_cast<size_t>(m_nodesPerBlock)));
            block->next = m_blocks;
            m_blocks = block;
            m_usedInBlock = 0;
        }
        node = &m_blocks->nodes[m_usedInBlock++];
    }
    node->count = 0;
    // A placeholder that the caller must replace with the real level, because the walks tell
    // leaves from inner nodes by it.
    node->level = -1;
    return node;
}

void RTree::FreeNode(RTreeNode* node) {
    node->branch[0].child = m_freeList;
    m_freeList = node;
}

// The node needs at least one entry: slot 0 is read without looking at the count, and in an
// emptied node it would give an outdated box.
RTreeRect RTree::NodeCover(const RTreeNode* node) {
    RTreeRect r = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = RTreeRect_Combine(r, node->branch[i].rect);
    return r;
}

// ------------------------------------------------------------------ insertion

namespace {

// The slot needing the least enlargement to take the box; the smaller area
// breaks ties, then the earlier slot.
int32_t PickBranch(const RTreeRect& rect, const RTreeNode* node) {
    int32_t best = 0;
    float bestIncrease = 0.0f, bestArea = 0.0f;
    for (int32_t i = 0; i < node->count; ++i) {
        const float area = RTreeRect_Area(node->branch[i].rect);
        const float increase = RTreeRect_Area(RTreeRect_Combine(rect, node->branch[i].rect)) - area;
        // For example, a slot growing from 100 to 150 and one growing from 400 to 450 both grow by
        // 50, and the one with area 100 wins. The test for slot 0 seeds the best values.
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace

// Returns true when the node was full and had to split; newNode is set only then, and the caller
// must link it into the level above.
bool RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode) {
    if (node->count < RTREE_MAX_NODES) {
        node->branch[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

// Recurses until the node's level equals the requested one, so a whole subtree can be hung at its
// proper height as well as a data entry at level 0. True tells the caller that the node it passed
// in was split.
bool RTree::InsertRectRec(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode, int32_t level) {
    if (node->level > level) {
        const int32_t i = PickBranch(branch.rect, node);
        RTreeNode* other = nullptr;
        if (!InsertRectRec(branch, node->branch[i].child, &other, level)) {
            node->branch[i].rect = RTreeRect_Combine(branch.rect, node->branch[i].rect);
            return false;
        }
        // The split moved some of the child's entries to the sibling, so the cover is computed
        // afresh; merely widening the old one would keep space the child no longer uses.
        node->branch[i].rect = NodeCover(node->branch[i].child);
        RTreeBranch added{NodeCover(other), other, nullptr};
        return AddBranch(added, node, newNode);
    }
    return AddBranch(branch, node, newNode);
}

bool RTree::InsertRect(const RTreeBranch& branch, RTreeNode** root, int32_t level) {
    RTreeNode* newNode = nullptr;
    if (!InsertRectRec(branch, *root, &newNode, level)) return false;
    // The old root and its sibling become the two children of a root one level higher. This is the
    // only way the tree grows taller, and it keeps all leaves at the same depth.
    RTreeNode* newRoot = AllocNode();
    newRoot->level = (*root)->level + 1;
    newRoot->branch[0] = RTreeBranch{NodeCover(*root), *root, nullptr};
    newRoot->branch[1] = RTreeBranch{NodeCover(newNode), newNode, nullptr};
    newRoot->count = 2;
    *root = newRoot;
    return true;
}

void RTree::Insert(const RTreeRect& rect, CInstance* data) {
    InsertRect(RTreeBranch{rect, nullptr, data}, &m_root, 0);
}

// Quadratic split of a full node and one more branch into the node and a
// new node of the same level.
void RTree::SplitNode(RTreeNode* node, const RTreeBranch& branch, RTreeNode** newNode) {
    constexpr int32_t kTotal = RTREE_MAX_NODES + 1;
    // The most entries one group may take: 7 - 2 = 5. Stopping there leaves 2 for the other group,
    // which is its minimum.
    constexpr int32_t kMinFill = kTotal - RTREE_MIN_NODES;
    RTreeBranch buffer[kTotal];
    for (int32_t i = 0; i < RTREE_MAX_NODES; ++i) buffer[i] = node->branch[i];
    buffer[RTREE_MAX_NODES] = branch;
    RTreeRect cover = buffer[0].rect;
    for (int32_t i = 1; i < kTotal; ++i) cover = RTreeRect_Combine(cover, buffer[i].rect);
    const float coverArea = RTreeRect_Area(cover);
    const int32_t level = node->level;
    node->count = 0;

    float area[kTotal];
    int32_t group[kTotal];
    bool taken[kTotal];
    for (int32_t i = 0; i < kTotal; ++i) {
        area[i] = RTreeRect_Area(buffer[i].rect);
        group[i] = -1;
        taken[i] = false;
    }
    int32_t count[2] = {0, 0};
    RTreeRect groupCover[2]{};
    float groupArea[2] = {0.0f, 0.0f};
    auto classify = [&](int32_t i, int32_t g) {
        group[i] = g;
        taken[i] = true;
        // An empty group takes the box as it is; combining with the zeroed cover would stretch the
        // group to the origin.
        groupCover[g] = count[g] == 0 ? buffer[i].rect : RTreeRect_Combine(buffer[i].rect, groupCover[g]);
        groupArea[g] = RTreeRect_Area(groupCover[g]);
        ++count[g];
    };

    // The combined area of a pair is at least that of either box and at most coverArea, so no
    // waste falls below -coverArea and the first pair can replace this start value.
    float worst = -coverArea - 1.0f;
    int32_t seed0 = 0, seed1 = 1;
    for (int32_t a = 0; a < kTotal - 1; ++a) {
        for (int32_t b = a + 1; b < kTotal; ++b) {
            // The area that would be wasted by keeping the pair together. Boxes 0..10 and 20..30
            // in x, both 0..10 in y, give 300 - 100 - 100 = 100. The pair with the largest waste
            // seeds the two groups.
            const float waste = RTreeRect_Area(RTreeRect_Combine(buffer[a].rect, buffer[b].rect)) - area[a] - area[b];
            if (waste > worst) {
                worst = waste;
                seed0 = a;
                seed1 = b;
            }
        }
    }
    classify(seed0, 0);
    classify(seed1, 1);

    // Each round places the entry with the strongest preference for one group, measured against
    // the covers as they have grown so far. Growth of 50 in group 0 and 200 in group 1 gives a
    // difference of 150 in favour of group 0.
    while (count[0] + count[1] < kTotal && count[0] < kMinFill && count[1] < kMinFill) {
        float biggest = -1.0f;
        int32_t chosen = -1, chosenGroup = 0;
        for (int32_t i = 0; i < kTotal; ++i) {
            if (taken[i]) continue;
            const float growth0 = RTreeRect_Area(RTreeRect_Combine(buffer[i].rect, groupCover[0])) - groupArea[0];
            const float growth1 = RTreeRect_Area(RTreeRect_Combine(buffer[i].rect, groupCover[1])) - groupArea[1];
            float diff = growth1 - growth0;
            int32_t g = 0;
            if (!(diff >= 0.0f)) {
                g = 1;
                diff = -diff;
            }
            if (chosen < 0 || diff > biggest || (diff == biggest && count[g] < count[chosenGroup])) {
                biggest = diff;
                chosen = i;
                chosenGroup = g;
            }
        }
        classify(chosen, chosenGroup);
    }
    // One group has reached 5, so whatever is left goes to the other regardless of growth.
    if (count[0] + count[1] < kTotal) {
        const int32_t rest = count[0] >= kMinFill ? 1 : 0;
        for (int32_t i = 0; i < kTotal; ++i)
            if (!taken[i]) classify(i, rest);
    }

    RTreeNode* other = AllocNode();
    other->level = level;
    node->level = level;
    for (int32_t i = 0; i < kTotal; ++i) {
        RTreeNode* target = group[i] == 0 ? node : other;
        target->branch[target->count++] = buffer[i];
    }
    *newNode = other;
}

// -------------------------------------------------------------------- removal

void RTree::AfterChildRemoval(RTreeNode* node, int32_t slot, ReinsertEntry** reinsert) {
    RTreeNode* child = node->branch[slot].child;
    // The size test comes first, so NodeCover sees at least two entries here. Shrinking the slot's
    // box keeps later searches from entering the child for space it no longer covers.
    if (child->count >= RTREE_MIN_NODES) {
        node->branch[slot].rect = NodeCover(child);
        return;
    }
    auto* entry = static_cast<ReinsertEntry*>(MM_ALLOC(sizeof(ReinsertEntry)));
    entry->node = child;
    entry->next = *reinsert;
    *reinsert = entry;
    // The last slot fills the gap, so slot order is not kept. The detached child stays allocated,
    // as the list still needs its entries.
    node->branch[slot] = node->branch[node->count - 1];
    --node->count;
}

// True means not found, which lets the caller go on to its next overlapping slot. Covers may
// overlap, so more than one subtree may have to be tried.
bool RTree::RemoveRectRec(const RTreeRect& rect, CInstance* data, RTreeNode* node, ReinsertEntry** reinsert) {
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
            if (RemoveRectRec(rect, data, node->branch[i].child, reinsert)) continue;
            AfterChildRemoval(node, i, reinsert);
            return false;
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        // Leaf entries are matched by pointer alone. The box only steers the descent, so it has to
        // overlap the covers above the entry or the entry is missed.
        if (node->branch[i].data != data) continue;
        node->branch[i] = node->branch[node->count - 1];
        --node->count;
        return false;
    }
    return true;
}

// Runs after the walk has unwound, since inserting may split nodes that the walk still holds.
// Nodes higher in the tree were listed last and therefore come out first.
void RTree::FinishRemoval(ReinsertEntry* reinsert, RTreeNode** root) {
    while (reinsert != nullptr) {
        ReinsertEntry* entry = reinsert;
        reinsert = entry->next;
        RTreeNode* node = entry->node;
        MM_FREE(entry);
        // Entries go back at the level of the node they came from, so a subtree keeps its height
        // and its leaves stay at level 0.
        for (int32_t i = 0; i < node->count; ++i) InsertRect(node->branch[i], root, node->level);
        // Only now may the node be released: the free list link overwrites branch[0].child, which
        // the loop above still reads.
        FreeNode(node);
    }
    // An inner root with a single child adds only a step to each walk, so the child takes its
    // place. The child is read first because FreeNode overwrites that pointer.
    if ((*root)->count == 1 && (*root)->level > 0) {
        RTreeNode* child = (*root)->branch[0].child;
        FreeNode(*root);
        *root = child;
    }
}

bool RTree::RemoveRect(const RTreeRect& rect, CInstance* data, RTreeNode** root) {
    ReinsertEntry* reinsert = nullptr;
    if (RemoveRectRec(rect, data, *root, &reinsert)) return true;
    FinishRemoval(reinsert, root);
    return false;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* data) { return RemoveRect(rect, data, &m_root); }

namespace {

bool Contains(const RTreeRect& outer, const RTreeRect& inner) {
    return outer.minx <= inner.minx && outer.miny <= inner.miny && outer.maxx >= inner.maxx && outer.maxy >= inner.maxy;
}

}  // namespace

// The walk of RemoveRectRec, carrying whether every slot so far covers the
// new box.
RTree::MoveResult RTree::MoveRec(const RTreeRect& from, const RTreeRect& to, CInstance* data, RTreeNode* node,
                                 bool fits, ReinsertEntry** reinsert) {
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            const RTreeRect& r = node->branch[i].rect;
            if (!RTreeRect_Overlap(from, r)) continue;
            // Once a slot on the path fails to cover the new box, fits stays false below it. With
            // a slot of 0..100 in x, a move to 30..40 fits, while one to 95..105 does not.
            const MoveResult result = MoveRec(from, to, data, node->branch[i].child, fits && Contains(r, to), reinsert);
            if (result == MOVE_NOT_FOUND) continue;
            if (result == MOVE_REMOVED) AfterChildRemoval(node, i, reinsert);
            return result;
        }
        return MOVE_NOT_FOUND;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->branch[i].data != data) continue;
        // The covers above already hold the new box, so nothing else changes. They are not
        // tightened around the place the entry left.
        if (fits) {
            node->branch[i].rect = to;
            return MOVED_IN_PLACE;
        }
        node->branch[i] = node->branch[node->count - 1];
        --node->count;
        return MOVE_REMOVED;
    }
    return MOVE_NOT_FOUND;
}

// The root has no slot above it, so fits starts as true, and a tree that is a single leaf always
// moves an entry in place. Only a removal can have filled the list.
RTree::MoveResult RTree::MoveOrRemove(const RTreeRect& from, const RTreeRect& to, CInstance* data) {
    ReinsertEntry* reinsert = nullptr;
    const MoveResult result = MoveRec(from, to, data, m_root, true, &reinsert);
    if (result == MOVE_REMOVED) FinishRemoval(reinsert, &m_root);
    return result;
}

// --------------------------------------------------------------------- search

bool RTree::Search(RTreeNode* node, const RTreeRect& rect, int32_t* found, RTreeVisitor visitor, void* user) {
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (RTreeRect_Overlap(rect, node->branch[i].rect) &&
                !Search(node->branch[i].child, rect, found, visitor, user))
                return false;
        }
        return true;
    }
    // The count is read again after every visit: a visitor may change the node.
    for (int32_t i = 0; i < node->count; ++i) {
        if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
        // Counted before the visit, so the entry at which a visitor stops is included. With a null
        // visitor the search only counts.
        if (found != nullptr) ++*found;
        if (visitor != nullptr && !visitor(node->branch[i].data, user)) return false;
    }
    return true;
}

bool RTree::SearchSegment(RTreeNode* node, const RTreeSegment& segment, int32_t* found, RTreeVisitor visitor,
                          void* user) {
    // Same walk as Search with another box test. A false from the visitor passes up through every
    // level and ends the whole search.
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (SegmentOverlapsRect(node->branch[i].rect, segment) &&
                !SearchSegment(node->branch[i].child, segment, found, visitor, user))
                return false;
        }
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (!SegmentOverlapsRect(node->branch[i].rect, segment)) continue;
        if (found != nullptr) ++*found;
        if (visitor != nullptr && !visitor(node->branch[i].data, user)) return false;
    }
    return true;
}

// The shape test walks a segment through whole pixels: it clips the segment
// to the box's columns with the slope (dy + 1) / (dx + 1), so its clipped
// points may leave the true line by up to |dx - dy| / (dx + 1) and reach one
// pixel past the far end. This test keeps that much room (and some for the
// single-precision arithmetic of the shape test), so it never drops a box
// the shape test would accept. It only grows with the box, so a node's cover
// passes whenever one of its entries does.
bool RTree::SegmentOverlapsRect(const RTreeRect& rect, const RTreeSegment& s) {
    const double x0 = s.x0, y0 = s.y0, x1 = s.x0 + s.dx, y1 = s.y0 + s.dy;
    // The far edges get one more pixel because box edges are inclusive: columns 10..20 cover the
    // range from 10 up to 21.
    const double minx = rect.minx, miny = rect.miny, maxx = static_cast<double>(rect.maxx) + 1.0,
                 maxy = static_cast<double>(rect.maxy) + 1.0;
    // Half a pixel plus a share that grows with the coordinates, as float rounding does. Four
    // values of 100 give 0.5 + 0.004 = 0.504.
    const double slack = 0.5 + 1e-5 * (std::fabs(x0) + std::fabs(y0) + std::fabs(x1) + std::fabs(y1));
    if (!(x0 < maxx + slack) || !(x1 >= minx - slack)) return false;
    if (!(std::min(y0, y1) < maxy + slack) || !(std::max(y0, y1) >= miny - slack)) return false;
    // A vertical segment or a point has no slope to divide by, and the range tests above have
    // already decided it.
    if (!(s.dx > 0.0)) return true;
    const double xa = std::max(x0, minx), xb = std::min(x1, maxx);
    const double slope = s.dy / s.dx;
    const double ya = y0 + slope * (xa - x0), yb = y0 + slope * (xb - x0);
    // For dx 9 and dy 4 the pixel walk uses slope 5/10 instead of 4/9, and the drift is 5/10 plus
    // the slack.
    const double drift = std::fabs(s.dx - s.dy) / (s.dx + 1.0) + slack;
    if (std::max(ya, yb) + drift < miny) return false;
    if (std::min(ya, yb) - drift >= maxy) return false;
    return true;
}
