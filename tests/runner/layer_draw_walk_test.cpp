// The layer drawing and the draw events walk the room's layers while the
// instances' draw events run: an event that moves its instance to another
// depth, moves another instance, or destroys a layer frees records the walk
// stands on, and the pools hand them out again at once. The walk must go on
// through the layers and elements that are still to come, each drawn once,
// and end.
#include "room/draw/room_draw.h"
#include "room/layers/layer_manager.h"
#include "runner/loop_test_support.h"
#include "world/event/event.h"

using namespace loop_test;

namespace {

constexpr SViewBounds kBounds{0, 0, 640, 480};

// Units 1..4 are the draw events of objects A..D.
class LayerDrawWalkTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        writer.header().runtimeMajor = 2;
        for (int k = 0; k < 4; ++k) writer.addObject(Obj(std::string(1, static_cast<char>('A' + k)), -1, {{EVENT_DRAW, 0, k + 1}}));
        writer.addRoom(Room("r0"));
    }
    void TearDown() override {
        LoopTest::TearDown();
        g_NewRuntime = false;
    }
    // Instances of the objects at the depths given, in that order.
    bool Place(const std::vector<std::pair<int, float>>& instances) {
        for (const auto& [object, depth] : instances) {
            CInstance* i = g_pCurrentRoom->CreateInstance(object, 0, 0);
            if (i == nullptr) return false;
            s_ids.push_back(i->i_id);
            MoveTo(i, depth);
        }
        Take();
        return true;
    }
    // The draw units run since the last call, as object letters.
    std::string Drawn() {
        std::string out;
        for (const auto& [unit, self] : Take()) out += static_cast<char>('A' + unit - 1);
        return out;
    }

public:
    // As the game's depth assignment does.
    static void MoveTo(CInstance* i, float depth) {
        i->i_depth = depth;
        if (i->i_onlayer) LayerInstanceDepthChanged(g_pCurrentRoom, i);
        else LayerAttachInstance(g_pCurrentRoom, i);
    }
    // At most 40 draws act: a walk that would never end stops moving things
    // then, and ends.
    static bool Budget() { return object_test::Runs().size() < 40; }
    static inline std::vector<int32_t> s_ids;  // the placed instances, in order
};

struct WalkCase {
    const char* what;
    std::vector<std::pair<int, float>> instances;  // (object, depth)
    void (*bodies)();                              // sets what the draw units do
    const char* order;                             // the draws, as object letters
    bool layerDrawing;                             // DrawLayers, else the draw event walk
};

void MoveSelf(CInstance* i, float depth) {
    if (LayerDrawWalkTest::Budget()) LayerDrawWalkTest::MoveTo(i, depth);
}

const WalkCase kCases[] = {
    // B moves itself above onto a new layer, which takes the record of its
    // emptied one: A, already drawn, is not drawn again.
    {"moves itself above", {{0, 10}, {1, 0}},
     [] { object_test::UnitBody(2) = [](CInstance* i, CInstance*) { MoveSelf(i, 20); }; }, "AB", true},
    // A sends B below, B sends itself back above: the walk ends (it did not).
    {"sends another below", {{0, 10}, {1, 20}},
     [] {
         object_test::UnitBody(1) = [](CInstance*, CInstance*) {
             MoveSelf(Instance_Find(LayerDrawWalkTest::s_ids[1]), 0);
         };
         object_test::UnitBody(2) = [](CInstance* i, CInstance*) { MoveSelf(i, 20); };
     },
     "BA", true},
    // A leaves its layer for one above: C behind it on that layer and D on
    // the layer below are still drawn.
    {"leaves its layer", {{2, 10}, {0, 10}, {3, -10}},
     [] { object_test::UnitBody(1) = [](CInstance* i, CInstance*) { MoveSelf(i, 20); }; }, "ACD", true},
    // A destroys its own layer: D on the layer below is still drawn.
    {"destroys its layer", {{0, 10}, {3, -10}},
     [] {
         object_test::UnitBody(1) = [](CInstance* i, CInstance*) {
             if (LayerDrawWalkTest::Budget()) LayerDestroy(g_pCurrentRoom, i->i_layer);
         };
     },
     "AD", true},
};

class LayerDrawWalkCases : public LayerDrawWalkTest, public ::testing::WithParamInterface<WalkCase> {};

std::vector<WalkCase> BothWalks() {
    std::vector<WalkCase> out;
    for (const WalkCase& c : kCases) {
        out.push_back(c);
        out.push_back(c);
        out.back().layerDrawing = false;
    }
    return out;
}

}  // namespace

TEST_P(LayerDrawWalkCases, DrawsWhatIsLeftOnceAndEnds) {
    const WalkCase& c = GetParam();
    s_ids.clear();
    ASSERT_TRUE(Start()) << log.text;
    ASSERT_TRUE(Place(c.instances));
    c.bodies();
    if (c.layerDrawing) DrawLayers(kBounds);
    else PerformDrawEvent(kBounds, EV_DRAW, 0);
    EXPECT_EQ(Drawn(), c.order) << c.what << (c.layerDrawing ? " (layer drawing)" : " (draw events)");
}

INSTANTIATE_TEST_SUITE_P(Events, LayerDrawWalkCases, ::testing::ValuesIn(BothWalks()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name + (info.param.layerDrawing ? "_LayerDrawing" : "_DrawEvents");
                         });
