// The room's layers are placed and automatic layers found through an index by
// depth; every result must be the one a walk over the list in depth order gives.
// Each case runs a script of layer and instance operations on a room and on a
// small model that walks, and compares the layer list and the chosen layers.
#include <algorithm>
#include <string>
#include <vector>

#include "room/layer_test_support.h"
#include "room/layers/layer_data.h"

using namespace layer_test;

namespace {

// The walk: a list in depth order, equal depths in the order they came.
struct ModelLayer {
    int32_t id;
    int32_t depth;
    bool dynamic;
    int instances;
};

struct Model {
    std::vector<ModelLayer> list;

    void Insert(const ModelLayer& layer) {
        auto at = list.begin();
        while (at != list.end() && at->depth <= layer.depth) ++at;
        list.insert(at, layer);
    }
    int Find(int32_t id) const {
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k].id == id) return static_cast<int>(k);
        return -1;
    }
    // The first automatic layer of the depth; -1 when none.
    int32_t Automatic(int32_t depth) const {
        for (const ModelLayer& l : list) {
            if (l.depth > depth) break;
            if (l.depth == depth && l.dynamic) return l.id;
        }
        return -1;
    }
    void SetDepth(int32_t id, int32_t depth) {
        const int k = Find(id);
        ModelLayer l = list[k];
        if (l.depth == depth) return;
        const bool lower = depth < l.depth;
        list.erase(list.begin() + k);
        l.depth = depth;
        auto at = list.begin();
        if (lower) while (at != list.end() && at->depth < depth) ++at;
        else while (at != list.end() && at->depth <= depth) ++at;
        list.insert(at, l);
    }
    void Leave(int32_t id) {
        const int k = Find(id);
        if (--list[k].instances == 0 && list[k].dynamic) list.erase(list.begin() + k);
    }
};

enum class Op {
    GameLayer,    // a: depth
    Instance,     // a: depth; attaches a new instance
    MoveInstance, // a: instance number, b: new depth
    Detach,       // a: instance number
    LayerDepth,   // a: layer number (in creation order), b: new depth
    Destroy,      // a: layer number
    Restart,      // the room's layers copied from a stored room, instances attached again
};

struct Step {
    Op op;
    int32_t a = 0;
    int32_t b = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Step> Instances(std::vector<int32_t> depths) {
    std::vector<Step> out;
    for (int32_t d : depths) out.push_back({Op::Instance, d});
    return out;
}

std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class LayerDepthIndexTest : public LayerTest {
protected:
    // Every layer made, in creation order (ids; the record may be gone).
    std::vector<int32_t> made;
    std::vector<CInstance*> live;
    Model model;

    void Check(const std::string& where) {
        std::vector<int32_t> ids, depths, wantIds, wantDepths;
        for (const CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) {
            ids.push_back(l->m_id);
            depths.push_back(l->m_depth);
            EXPECT_EQ(LayerFind(room, l->m_id), l) << where;
        }
        for (const ModelLayer& l : model.list) {
            wantIds.push_back(l.id);
            wantDepths.push_back(l.depth);
            EXPECT_EQ(LayerFindAtDepth(room, l.depth, true) == nullptr ? -1
                                                                        : LayerFindAtDepth(room, l.depth, true)->m_id,
                      model.Automatic(l.depth))
                << where << " depth " << l.depth;
        }
        EXPECT_EQ(ids, wantIds) << where;
        EXPECT_EQ(depths, wantDepths) << where;
        EXPECT_EQ(room->m_layers.m_count, static_cast<int32_t>(model.list.size())) << where;
    }

    void Attach(CInstance* i, const std::string& where) {
        const int32_t expected = model.Automatic(static_cast<int32_t>(i->i_depth));
        LayerAttachInstance(room, i);
        ASSERT_TRUE(i->i_onlayer) << where;
        if (expected != -1) {
            EXPECT_EQ(i->i_layer, expected) << where;
        } else {
            EXPECT_EQ(model.Find(i->i_layer), -1) << where << ": a new automatic layer";
            model.Insert({i->i_layer, static_cast<int32_t>(i->i_depth), true, 0});
            made.push_back(i->i_layer);
        }
        ASSERT_NE(model.Find(i->i_layer), -1) << where;
        ++model.list[model.Find(i->i_layer)].instances;
    }

    void Run(const Case& c) {
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& st = c.steps[s];
            const std::string where = std::string(c.name) + " step " + std::to_string(s);
            switch (st.op) {
            case Op::GameLayer: {
                CLayer* l = LayerCreate(room, st.a, nullptr);
                model.Insert({l->m_id, st.a, false, 0});
                made.push_back(l->m_id);
                break;
            }
            case Op::Instance: {
                CInstance* i = NewInstance(1000 + static_cast<int32_t>(instances.size()), static_cast<float>(st.a));
                live.push_back(i);
                Attach(i, where);
                break;
            }
            case Op::MoveInstance: {
                CInstance* i = live[st.a];
                const int32_t from = i->i_layer;
                i->i_depth = static_cast<float>(st.b);
                const bool moves = model.list[model.Find(from)].depth != st.b;
                if (moves) model.Leave(from);
                LayerInstanceDepthChanged(room, i);
                if (moves) {
                    // Attached again: to the walk's automatic layer, or a new one.
                    const int32_t expected = model.Automatic(st.b);
                    if (expected != -1) {
                        EXPECT_EQ(i->i_layer, expected) << where;
                    } else {
                        EXPECT_EQ(model.Find(i->i_layer), -1) << where;
                        model.Insert({i->i_layer, st.b, true, 0});
                        made.push_back(i->i_layer);
                    }
                    ASSERT_NE(model.Find(i->i_layer), -1) << where;
                    ++model.list[model.Find(i->i_layer)].instances;
                } else {
                    EXPECT_EQ(i->i_layer, from) << where;
                }
                break;
            }
            case Op::Detach: {
                CInstance* i = live[st.a];
                model.Leave(i->i_layer);
                LayerDetachInstance(room, i);
                break;
            }
            case Op::LayerDepth:
                LayerSetDepth(room, LayerFind(room, made[st.a]), st.b);
                model.SetDepth(made[st.a], st.b);
                break;
            case Op::Destroy:
                // Its instances are destroyed with it (the hook stands in for the events).
                live.erase(std::remove_if(live.begin(), live.end(),
                                          [&](CInstance* i) { return i->i_onlayer && i->i_layer == made[st.a]; }),
                           live.end());
                LayerDestroy(room, made[st.a]);
                model.list.erase(model.list.begin() + model.Find(made[st.a]));
                break;
            case Op::Restart: {
                // The stored room keeps the layers (no instances); the live one is built from it.
                CRoom stored;
                for (const ModelLayer& l : model.list) {
                    CLayer* copy = LayerCreate(&stored, l.depth, nullptr);
                    copy->m_id = l.id;
                    copy->m_dynamic = l.dynamic;
                    stored.m_layers.m_layerMap.Insert(copy->m_id, copy);
                }
                for (CInstance* i : live) {
                    i->i_onlayer = false;
                    i->i_layer = -1;
                }
                LayerCopyRoom(room, &stored);
                // The copies are the room's own layers now, none of them automatic.
                for (ModelLayer& l : model.list) {
                    l.instances = 0;
                    l.dynamic = false;
                }
                for (CInstance* i : live) Attach(i, where);
                break;
            }
            }
            Check(where);
            if (HasFailure()) return;
        }
    }
};

void IgnoreDestroy(int32_t) {}

TEST_F(LayerDepthIndexTest, ListAndChosenLayersMatchTheWalk) {
    Layer_SetDestroyInstanceHook(IgnoreDestroy);
    std::vector<int32_t> scattered;
    for (int32_t k = 0; k < 40; ++k) scattered.push_back((k * 7919) % 101 - 50);
    std::vector<int32_t> rising, falling;
    for (int32_t k = 0; k < 20; ++k) {
        rising.push_back(k * 3);
        falling.push_back(-k * 3);
    }
    const Case cases[] = {
        {"rising", Instances(rising)},
        {"falling", Instances(falling)},
        {"scattered", Instances(scattered)},
        {"equal", Instances({7, 7, 7, 7})},
        {"game layers at automatic depths",
         Join({{{Op::GameLayer, 5}, {Op::GameLayer, 5}},
               Instances({5, 4, 5, 6}),
               {{Op::GameLayer, 5}, {Op::GameLayer, 4}},
               Instances({5, 4})})},
        {"game layer moved onto and off automatic depths",
         Join({Instances({0, 10, 20}),
               {{Op::GameLayer, 30},
                {Op::LayerDepth, 3, 10},
                {Op::LayerDepth, 0, 10},
                {Op::LayerDepth, 2, 10},
                {Op::LayerDepth, 3, -5},
                {Op::LayerDepth, 1, 40},
                {Op::LayerDepth, 1, 40}},
               Instances({10, 40, -5})})},
        {"automatic layers that go empty", Join({Instances({1, 2, 1, 3}),
                                                 {{Op::Detach, 1},
                                                  {Op::Detach, 0},
                                                  {Op::Detach, 2}},
                                                 Instances({2, 1, 3})})},
        {"instances change depth",
         Join({Instances({0, 5, 5, 9}),
               {{Op::MoveInstance, 0, 5},
                {Op::MoveInstance, 1, 5},
                {Op::MoveInstance, 3, -1},
                {Op::MoveInstance, 2, 100},
                {Op::MoveInstance, 1, 100},
                {Op::MoveInstance, 0, 100}}})},
        {"destroyed layers",
         Join({{{Op::GameLayer, 3}},
               Instances({3, 3, 8, -2}),
               {{Op::Destroy, 0}, {Op::Destroy, 1}},
               Instances({3, 8, 3}),
               {{Op::Destroy, 2}, {Op::GameLayer, 8}},
               Instances({8, -2})})},
        {"restart", Join({{{Op::GameLayer, 2}},
                          Instances({2, 1, 2, 3}),
                          {{Op::LayerDepth, 0, 1}, {Op::Restart}},
                          Instances({1, 2, 4}),
                          {{Op::Restart}}})},
    };
    for (const Case& c : cases) {
        Room_SetCurrent(nullptr, -1);
        delete room;
        room = new CRoom();
        Room_SetCurrent(room, 0);
        made.clear();
        live.clear();
        model = Model{};
        Run(c);
        if (HasFailure()) return;
    }
}

TEST_F(LayerDepthIndexTest, ClearingTheRoomEmptiesTheIndex) {
    LayerCreate(room, 4, nullptr);
    CInstance* i = NewInstance(1, 4.0f);
    LayerAttachInstance(room, i);
    LayerClearRoom(room);
    i->i_onlayer = false;
    i->i_layer = -1;
    EXPECT_TRUE(room->m_layers.m_depthRuns.Empty());
    EXPECT_EQ(LayerFindAtDepth(room, 4, false), nullptr);
    LayerAttachInstance(room, i);
    ASSERT_NE(room->m_layers.m_pFirst, nullptr);
    EXPECT_EQ(room->m_layers.m_pFirst, room->m_layers.m_pLast);
    EXPECT_EQ(LayerFindAtDepth(room, 4, true), room->m_layers.m_pFirst);
}

}  // namespace
