// Drawing a path: one line-strip vertex per 4 pixels of length, through the
// draw_path built-in and the path table.
#include <cstring>

#include "graphics/gl/vertex_batch.h"
#include "world/path/path.h"
#include "world/path/path_table.h"
#include "shape_test_fixture.h"
#include "runner/engine_wire.h"

namespace {

class PathDrawTest : public ShapeBuiltinsTest {
protected:
    void SetUp() override {
        ShapeBuiltinsTest::SetUp();
        Path_Init();
        Engine_Wire();  // the draw built-ins reach the path table
    }
    void TearDown() override {
        Path_Free();
        ShapeBuiltinsTest::TearDown();
    }
    // Vertex k of the batch.
    static GRVertex16 Vertex(int k) {
        GRVertex16 v;
        memcpy(&v, GR_BatchMemory() + static_cast<size_t>(k) * sizeof(GRVertex16), sizeof v);
        return v;
    }
};

TEST_F(PathDrawTest, VertexCountsFollowTheLength) {
    struct Case {
        float length;
        bool closed;
        int vertices;
    };
    const Case cases[] = {{1, false, 0}, {3, false, 1}, {100, false, 25}, {100, true, 26}};
    for (const Case& c : cases) {
        const int32_t p = Path_Add();
        CPath* path = Path_Get(p);
        path->SetClosed(c.closed);
        path->AddPoint(0, 0, 100);
        path->AddPoint(c.closed ? c.length / 2 : c.length, 0, 100);
        GR_FlushBatch();
        RValue r = Call("draw_path", {Real(p), Real(10), Real(20), Real(0)});
        EXPECT_EQ(GR_BatchCount(), c.vertices) << c.length << (c.closed ? " closed" : " open");
        if (c.vertices > 0) {
            EXPECT_EQ(GR_BatchKind(), 3);
            // Relative: the path's start is moved to (10, 20).
            EXPECT_FLOAT_EQ(Vertex(0).x, 10.0f);
            EXPECT_FLOAT_EQ(Vertex(0).y, 20.0f);
        }
        (void)r;
    }
}

TEST_F(PathDrawTest, AbsoluteDrawingLeavesThePathWhereItIs) {
    const int32_t p = Path_Add();
    Path_Get(p)->SetClosed(false);
    Path_Get(p)->AddPoint(40, 50, 100);
    Path_Get(p)->AddPoint(80, 50, 100);
    GR_FlushBatch();
    Call("draw_path", {Real(p), Real(10), Real(20), Real(1)});
    ASSERT_EQ(GR_BatchCount(), 10);
    EXPECT_FLOAT_EQ(Vertex(0).x, 40.0f);
    EXPECT_FLOAT_EQ(Vertex(9).x, 76.0f);  // one step short of the end
    EXPECT_FLOAT_EQ(Vertex(9).y, 50.0f);
}

}  // namespace
