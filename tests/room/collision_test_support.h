// Shared set-up of the collision tests: objects from a game data file (with
// logging event units), sprites made in memory with the box, origin,
// collision kind and masks a test asks for, and a live current room whose
// instances join the collision tree when the tree model is on.
#pragma once
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "room/collision/collision_events.h"
#include "room/collision/collision_links.h"
#include "room/collision/collision_tree.h"
#include "room/motion/mp_grid.h"
#include "room/room.h"
#include "runner/object_test_support.h"
#include "runner/options.h"
#include "sprite/sprite.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance_iterator.h"
#include "world/object/event_lists.h"

namespace collision_test {

enum class Kind { Box = 0, Precise = 1, Rotated = 2 };

struct SpriteSpec {
    int width = 32, height = 32;
    int left = 0, top = 0, right = 31, bottom = 31;  // the sprite's box
    int xorigin = 0, yorigin = 0;
    Kind kind = Kind::Box;
    int frames = 1;
    // One mask for every frame, width x height bytes (non-zero collides);
    // empty: no mask (the whole frame collides).
    std::vector<uint8_t> mask;
};

// A sprite appended to the sprite table; returns its index.
inline int AddSprite(const SpriteSpec& spec) {
    auto* s = new CSprite();
    s->m_width = spec.width;
    s->m_height = spec.height;
    s->m_bbox = {spec.left, spec.top, spec.right, spec.bottom};
    s->m_bboxMode = 2;
    s->m_xorigin = spec.xorigin;
    s->m_yorigin = spec.yorigin;
    s->m_numb = spec.frames;
    s->m_precise = spec.kind == Kind::Precise;
    s->m_rotatedRect = spec.kind == Kind::Rotated;
    if (!spec.mask.empty()) {
        s->m_masks = static_cast<CMask*>(MM_ALLOC_CLEAR(sizeof(CMask) * static_cast<size_t>(spec.frames)));
        s->m_maskCount = spec.frames;
        for (int f = 0; f < spec.frames; ++f) {
            s->m_masks[f].size = static_cast<int32_t>(spec.mask.size());
            s->m_masks[f].bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(spec.mask.size() + 1));
            memcpy(s->m_masks[f].bytes, spec.mask.data(), spec.mask.size());
        }
        s->m_maskLoaded = true;
    }
    return Sprite_AppendNew(s);
}

// A square sprite of side n with its origin in the middle and a box over the
// whole frame.
inline SpriteSpec Square(int n, Kind kind = Kind::Box) {
    SpriteSpec s;
    s.width = s.height = n;
    s.right = s.bottom = n - 1;
    s.xorigin = s.yorigin = n / 2;
    s.kind = kind;
    return s;
}

// A disc mask of diameter n in an n x n frame.
inline std::vector<uint8_t> Disc(int n) {
    std::vector<uint8_t> m(static_cast<size_t>(n) * n);
    const double r = n / 2.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            m[static_cast<size_t>(y) * n + x] = dx * dx + dy * dy <= r * r ? 1 : 0;
        }
    return m;
}

class CollisionTest : public object_test::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Collision_LinkInstances(g_InstanceLinks);
        Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
    }
    void TearDown() override {
        delete live;  // deletes its instances and clears the current room
        live = nullptr;
        Room_SetCurrent(nullptr, -1);
        CollisionTree_Free();
        CollisionEvents_Free();
        MpGridDestroyAll();
        Sprite_FreeAll();
        ChangeList_Clear(&g_ActivationChangeList);
        ChangeList_Clear(&g_DepthChangeList);
        ChangeList_Clear(&g_ObjectChangeList);
        g_MarkedInstanceCount = 0;
        g_BuiltinVariableLinks.computeBBox = nullptr;
        ObjectTest::TearDown();
    }

    // Loads the writer's objects, sets the tree model and enters an empty
    // live room of the size given.
    void Start(bool tree, int width = 640, int height = 480) {
        ASSERT_TRUE(LoadGame()) << log.text;
        if (tree) {
            g_Options.flags |= OPTION_COLLISION_TREE | OPTION_ROUND_BOXES;
        } else {
            g_Options.flags &= ~(OPTION_COLLISION_TREE | OPTION_ROUND_BOXES);
        }
        Object_BuildEventLists();
        live = new CRoom();
        live->m_width = width;
        live->m_height = height;
        Room_SetCurrent(live, 0);
        CollisionTreeBuildFromRoom();
    }
    // As the room creates an instance (no event runs); with a sprite when given.
    CInstance* Make(int32_t object, float x, float y, int sprite = -2) {
        CInstance* i = live->CreateInstance(object, x, y);
        if (sprite != -2) i->SetSpriteIndex(sprite);
        return i;
    }
    static std::vector<int32_t> Ids(const std::vector<CInstance*>& list) {
        std::vector<int32_t> ids;
        for (CInstance* i : list) ids.push_back(i->i_id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    CRoom* live = nullptr;
};

}  // namespace collision_test
