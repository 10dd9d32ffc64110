// A two-dimensional R-tree over integer boxes holding instance pointers: at
// most 6 and (below the root) at least 2 entries a node, quadratic split,
// removal that re-inserts the entries of nodes left too small. Nodes come
// from a pool of blocks and are reused; the tree owns its nodes, never the
// instances.
#pragma once
#include <cstdint>

class CInstance;

struct RTreeRect {
    int32_t minx, miny, maxx, maxy;  // edges included
};

// Two boxes overlap when they share at least an edge.
inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b) {
    return a.maxx >= b.minx && b.maxx >= a.minx && a.maxy >= b.miny && b.maxy >= a.miny;
}
RTreeRect RTreeRect_Combine(const RTreeRect& a, const RTreeRect& b);
// Width times height in floats, without the +1 of inclusive edges.
float RTreeRect_Area(const RTreeRect& r);

// A segment for the segment walk: its left end (the smaller x) and the
// offsets to the other end (dx never negative).
struct RTreeSegment {
    double x0, y0, dx, dy;
};

constexpr int32_t RTREE_MAX_NODES = 6;
constexpr int32_t RTREE_MIN_NODES = 2;

struct RTreeNode;

struct RTreeBranch {
    RTreeRect rect;
    RTreeNode* child;  // inner nodes
    CInstance* data;   // leaves
};

struct RTreeNode {
    int32_t count;
    int32_t level;  // 0 for a leaf
    RTreeBranch branch[RTREE_MAX_NODES];
};

// Visitor of a search: false stops it.
using RTreeVisitor = bool (*)(CInstance* data, void* user);

class RTree {
public:
    explicit RTree(int32_t nodesPerBlock);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // Adds a branch at `level` (0 for a data entry); true when the root was
    // split and a new root made.
    bool InsertRect(const RTreeBranch& branch, RTreeNode** root, int32_t level);
    // Removes the leaf entry holding `data`, looking only below inner slots
    // that overlap `rect`. False when removed, true when not found.
    bool RemoveRect(const RTreeRect& rect, CInstance* data, RTreeNode** root);
    // Visits every leaf entry overlapping `rect`, counting visits; false
    // when the visitor stopped the search.
    static bool Search(RTreeNode* node, const RTreeRect& rect, int32_t* found, RTreeVisitor visitor, void* user);
    // The same walk for a segment, descending into the slots that the
    // segment may cross.
    static bool SearchSegment(RTreeNode* node, const RTreeSegment& segment, int32_t* found, RTreeVisitor visitor,
                              void* user);
    // A conservative test: false only when no pixel-slope line walk of the
    // segment (the shape test of instances) can meet the box.
    static bool SegmentOverlapsRect(const RTreeRect& rect, const RTreeSegment& segment);

    // The box covering every used slot of a node.
    static RTreeRect NodeCover(const RTreeNode* node);

    // Inserts a data entry into the tree's own root.
    void Insert(const RTreeRect& rect, CInstance* data);
    // Removes from the tree's own root; false when removed.
    bool Remove(const RTreeRect& rect, CInstance* data);
    // Gives the entry stored under `from` the box `to` where it lies, when
    // every slot above it already covers `to`; otherwise removes it on the
    // same walk (as RemoveRect), and the caller inserts it again.
    enum MoveResult { MOVED_IN_PLACE, MOVE_REMOVED, MOVE_NOT_FOUND };
    MoveResult MoveOrRemove(const RTreeRect& from, const RTreeRect& to, CInstance* data);

    RTreeNode* m_root;

private:
    RTreeNode* AllocNode();
    void FreeNode(RTreeNode* node);
    bool InsertRectRec(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode, int32_t level);
    bool AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** newNode);
    void SplitNode(RTreeNode* node, const RTreeBranch& branch, RTreeNode** newNode);
    struct ReinsertEntry;
    bool RemoveRectRec(const RTreeRect& rect, CInstance* data, RTreeNode* node, ReinsertEntry** reinsert);
    MoveResult MoveRec(const RTreeRect& from, const RTreeRect& to, CInstance* data, RTreeNode* node, bool fits,
                       ReinsertEntry** reinsert);
    // A removed entry's path is fixed: an inner slot whose child kept 2 or
    // more entries gets the child's cover, a smaller child leaves for the
    // reinsert list.
    void AfterChildRemoval(RTreeNode* node, int32_t slot, ReinsertEntry** reinsert);
    void FinishRemoval(ReinsertEntry* reinsert, RTreeNode** root);

    struct Block;
    int32_t m_nodesPerBlock;
    Block* m_blocks;       // newest first
    int32_t m_usedInBlock;  // nodes handed out from the newest block
    RTreeNode* m_freeList;  // released nodes, linked through branch[0].child
};
