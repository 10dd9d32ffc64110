// How particles move by their flags and their groups' flags: water flows
// and keeps its volume, springs and elastic groups keep their distances and
// shapes, viscous particles damp their relative motion, powder does not
// stick, tensile particles hold together, colour mixing blends, solid groups
// push other particles out, and group strength scales the pairs' pull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/physics_test_support.h"

using namespace physics_test;

namespace {

constexpr float kScale = 0.1f;   // metres per pixel
constexpr float kRadius = 0.1f;  // metres: a stride of 0.15 m, 1.5 pixels

class ParticleBehaviourTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        writer.addObject(Obj("thing"));
        Start(60, kScale);
        Call("physics_particle_set_radius", {R(kRadius / kScale)});
    }
    ParticleSystem& Particles() { return World()->Particles(); }
    float Stride() { return Particles().Stride(); }
    // A box group centred at (x, y) pixels with half extents (hw, hh)
    // pixels; its index.
    double Group(uint32_t flags, uint32_t groupFlags, float x, float y, float hw, float hh, float strength = 1,
                 int32_t colour = 0xFFFFFF) {
        Call("physics_particle_group_begin", {R(flags), R(groupFlags), R(x), R(y), R(0), R(0), R(0), R(0), R(colour),
                                              R(1), R(strength), R(0)});
        Call("physics_particle_group_box", {R(hw), R(hh), R(0)});
        return CallReal("physics_particle_group_end", {});
    }
    double Single(uint32_t flags, float x, float y, float vx = 0, float vy = 0, int32_t colour = 0) {
        return CallReal("physics_particle_create", {R(flags), R(x), R(y), R(vx), R(vy), R(colour), R(1), R(0)});
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) World()->Update(60, false);
    }
    // A static box of (hw, hh) pixels centred at (x, y).
    void Wall(float x, float y, float hw, float hh) { World()->BindFixture(Box(hw, hh, 0), Create(0, x, y), 0, 0); }
    b2AABB Bounds(int32_t first, int32_t end) {
        b2AABB box;
        box.lowerBound.Set(1e9f, 1e9f);
        box.upperBound.Set(-1e9f, -1e9f);
        for (int32_t i = first; i < end; ++i) {
            box.lowerBound = b2Min(box.lowerBound, Particles().Positions()[i]);
            box.upperBound = b2Max(box.upperBound, Particles().Positions()[i]);
        }
        return box;
    }
    // The farthest particle of the range from the range's centroid.
    float Spread(int32_t first, int32_t end) {
        b2Vec2 c(0, 0);
        for (int32_t i = first; i < end; ++i) c += Particles().Positions()[i];
        c *= 1.0f / static_cast<float>(end - first);
        float far = 0;
        for (int32_t i = first; i < end; ++i) far = std::max(far, b2Distance(c, Particles().Positions()[i]));
        return far;
    }
};

// A block of water dropped into a tank spreads over the floor from wall to
// wall, and keeps its particles and the area they fill.
TEST_F(ParticleBehaviourTest, DroppedWaterSpreadsAndKeepsItsVolume) {
    Wall(320, 400, 90, 10);   // floor, top at 390 px
    Wall(250, 300, 10, 100);  // inner faces at 260 and 380 px: 12 m apart
    Wall(390, 300, 10, 100);
    Group(PARTICLE_WATER, 0, 300, 280, 20, 20);
    const int32_t n = Particles().Count();
    const float area = static_cast<float>(n) * Stride() * Stride();
    const b2AABB before = Bounds(0, n);
    Frames(480);
    ASSERT_EQ(Particles().Count(), n);
    const b2AABB after = Bounds(0, n);
    EXPECT_GT(after.upperBound.x - after.lowerBound.x, 2.5f * (before.upperBound.x - before.lowerBound.x));
    EXPECT_LT(after.upperBound.y - after.lowerBound.y, 0.5f * (before.upperBound.y - before.lowerBound.y));
    EXPECT_LT(after.upperBound.y, 39.0f);  // above the floor
    // The surface's height over the floor, column by column, times the
    // tank's width.
    constexpr int kColumns = 24;
    const float left = 26.0f, width = 12.0f;
    std::vector<float> top(kColumns, 39.0f);
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = Particles().Positions()[i];
        const int c = std::clamp(static_cast<int>((p.x - left) / width * kColumns), 0, kColumns - 1);
        top[static_cast<size_t>(c)] = std::min(top[static_cast<size_t>(c)], p.y);
    }
    float filled = 0;
    for (float t : top) filled += (39.0f - t + 0.5f * Stride()) * (width / kColumns);
    EXPECT_NEAR(filled, area, 0.1f * area);
}

// A stretched spring group goes back to the distances its pairs were made
// at; the weaker the group, the slower.
TEST_F(ParticleBehaviourTest, SpringPairsReturnToTheirRestDistanceByStrength) {
    World()->SetGravity(0, 0);
    std::vector<float> leftAfterTwoFrames;
    float x = 100;
    for (const float strength : {1.0f, 0.2f}) {
        SCOPED_TRACE(strength);
        const int32_t first = Particles().Count();
        Group(PARTICLE_SPRING, 0, x, 100, 3, 3, strength);
        x += 100;
        const int32_t end = Particles().Count();
        // The last particle pulled out sideways by half a stride.
        Particles().MutablePositions()[end - 1].x += 0.5f * Stride();
        auto worst = [&] {
            float w = 0;
            for (const ParticleSystem::Pair& p : Particles().Pairs()) {
                if (p.a < first || p.a >= end) continue;
                const float d = b2Distance(Particles().Positions()[p.a], Particles().Positions()[p.b]);
                w = std::max(w, std::fabs(d - p.rest));
            }
            return w;
        };
        const float stretched = worst();
        ASSERT_GT(stretched, 0.4f * Stride());
        Frames(2);
        leftAfterTwoFrames.push_back(worst() / stretched);
        Frames(240);
        EXPECT_LT(worst(), 0.02f * Stride());
    }
    EXPECT_LT(leftAfterTwoFrames[0], 0.5f * leftAfterTwoFrames[1]) << leftAfterTwoFrames[0] << " " << leftAfterTwoFrames[1];
}

// An elastic block keeps its shape when it lands; the same block of water
// flattens.
TEST_F(ParticleBehaviourTest, ElasticBlocksKeepTheirShapeWhereWaterFlattens) {
    Wall(320, 400, 300, 10);  // floor, top at 390 px
    const struct {
        uint32_t flags;
        bool keepsShape;
    } cases[] = {{PARTICLE_ELASTIC, true}, {PARTICLE_WATER, false}};
    float x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t first = Particles().Count();
        Group(c.flags, 0, x, 360, 6, 6);
        x += 200;
        const int32_t end = Particles().Count();
        const b2AABB before = Bounds(first, end);
        Frames(180);
        const b2AABB after = Bounds(first, end);
        const float heightKept = (after.upperBound.y - after.lowerBound.y) / (before.upperBound.y - before.lowerBound.y);
        const float widthKept = (after.upperBound.x - after.lowerBound.x) / (before.upperBound.x - before.lowerBound.x);
        if (c.keepsShape) {
            EXPECT_NEAR(heightKept, 1.0f, 0.1f);
            EXPECT_NEAR(widthKept, 1.0f, 0.1f);
            EXPECT_NEAR(after.upperBound.y, 39.0f - kRadius, 0.1f);  // resting on the floor
        } else {
            EXPECT_LT(heightKept, 0.6f);
            EXPECT_GT(widthKept, 1.5f);
        }
    }
}

// A block sheared row against row: viscous particles even out their speeds,
// water rows slide past each other.
TEST_F(ParticleBehaviourTest, ViscousParticlesDampRelativeMotion) {
    World()->SetGravity(0, 0);
    const struct {
        uint32_t flags;
        float shearLeftAtMost, shearLeftAtLeast;
    } cases[] = {{PARTICLE_VISCOUS, 0.3f, 0.0f}, {PARTICLE_WATER, 1.0f, 0.4f}};
    float x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t first = Particles().Count();
        Group(c.flags, 0, x, 100, 6, 6);
        x += 200;
        const int32_t end = Particles().Count();
        const float y0 = Particles().Positions()[first].y;
        for (int32_t i = first; i < end; ++i) {
            // Alternate rows move left and right at 0.2 m/s.
            const int row = static_cast<int>(std::lround((Particles().Positions()[i].y - y0) / Stride()));
            Particles().MutableVelocities()[i].Set(row % 2 == 0 ? 0.2f : -0.2f, 0.0f);
        }
        auto shear = [&] {
            float sum = 0;
            for (int32_t i = first; i < end; ++i) sum += std::fabs(Particles().Velocities()[i].x);
            return sum / static_cast<float>(end - first);
        };
        const float initial = shear();
        Frames(20);
        EXPECT_LE(shear(), c.shearLeftAtMost * initial);
        EXPECT_GE(shear(), c.shearLeftAtLeast * initial);
    }
}

// A particle leaving a block it touches: powder and water let it go at its
// speed, viscous particles slow it, tensile particles hold it.
TEST_F(ParticleBehaviourTest, OnlyTensileParticlesHoldALeavingParticle) {
    World()->SetGravity(0, 0);
    const struct {
        uint32_t flags;
        float minSpeedKept, maxSpeedKept;  // of a particle let go
        bool held;
    } cases[] = {
        {PARTICLE_POWDER, 0.9f, 1.1f, false},
        {PARTICLE_WATER, 0.9f, 1.1f, false},
        {PARTICLE_VISCOUS, 0.3f, 0.88f, false},
        {PARTICLE_TENSILE, 0.0f, 0.0f, true},
    };
    float y = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t first = Particles().Count();
        Group(c.flags, 0, 100, y, 3, 3);
        const int32_t end = Particles().Count();
        const b2AABB block = Bounds(first, end);
        // One stride right of the block's middle row, moving away at 0.3 m/s.
        const float startX = block.upperBound.x + Stride();
        const int32_t leaver = static_cast<int32_t>(
            Single(c.flags, startX / kScale, 0.5f * (block.lowerBound.y + block.upperBound.y) / kScale, 3, 0));
        y += 100;
        Frames(30);
        float nearest = 1e9f;
        for (int32_t i = first; i < end; ++i) {
            nearest = std::min(nearest, b2Distance(Particles().Positions()[i], Particles().Positions()[leaver]));
        }
        if (c.held) {
            EXPECT_LT(nearest, 2.0f * kRadius);  // still touching
        } else {
            EXPECT_GT(nearest, 2.0f * kRadius);
            const float speedKept = Particles().Velocities()[leaver].x / 0.3f;
            EXPECT_GE(speedKept, c.minSpeedKept);
            EXPECT_LE(speedKept, c.maxSpeedKept);
        }
    }
}

// Particles given scattered speeds: a tensile blob holds together, water and
// powder drift apart.
TEST_F(ParticleBehaviourTest, TensileBlobsHoldTogether) {
    World()->SetGravity(0, 0);
    const struct {
        uint32_t flags;
        bool holds;
    } cases[] = {{PARTICLE_TENSILE, true}, {PARTICLE_WATER, false}, {PARTICLE_POWDER, false}};
    float x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t first = Particles().Count();
        Group(c.flags, 0, x, 100, 5, 5);
        x += 200;
        const int32_t end = Particles().Count();
        for (int32_t i = first; i < end; ++i) {
            // A fixed pattern of speeds up to 0.4 m/s, without any drift.
            const float a = static_cast<float>(i * 2654435761u % 6283u) / 1000.0f;
            Particles().MutableVelocities()[i].Set(0.4f * std::cos(a), 0.4f * std::sin(a));
        }
        b2Vec2 mean(0, 0);
        for (int32_t i = first; i < end; ++i) mean += Particles().Velocities()[i];
        mean *= 1.0f / static_cast<float>(end - first);
        for (int32_t i = first; i < end; ++i) Particles().MutableVelocities()[i] -= mean;
        const float spread = Spread(first, end);
        Frames(120);
        if (c.holds) {
            EXPECT_LT(Spread(first, end), 1.2f * spread);
        } else {
            EXPECT_GT(Spread(first, end), 1.5f * spread);
        }
    }
}

// Touching colour-mixing particles converge on the mean of their colours;
// without the flag on both they keep their own.
TEST_F(ParticleBehaviourTest, ColourMixingConvergesTouchingColours) {
    World()->SetGravity(0, 0);
    const struct {
        uint32_t first, second;
        bool mixes;
    } cases[] = {
        {PARTICLE_COLOUR_MIXING, PARTICLE_COLOUR_MIXING, true},
        {PARTICLE_COLOUR_MIXING, PARTICLE_WATER, false},
        {PARTICLE_WATER, PARTICLE_WATER, false},
    };
    float y = 100;
    for (const auto& c : cases) {
        const auto a = static_cast<int32_t>(Single(c.first, 100, y, 0, 0, 0x0000FF));  // red
        const auto b = static_cast<int32_t>(Single(c.second, 100 + 10 * Stride(), y, 0, 0, 0xC08000));
        y += 100;
        Frames(30);
        const ParticleColour pa = Particles().Colours()[a], pb = Particles().Colours()[b];
        if (c.mixes) {
            EXPECT_NEAR(pa.r, pb.r, 2);
            EXPECT_NEAR(pa.g, pb.g, 2);
            EXPECT_NEAR(pa.b, pb.b, 2);
            EXPECT_NEAR(pa.r + pb.r, 255, 2);  // the sums stay
            EXPECT_NEAR(pa.g + pb.g, 128, 2);
            EXPECT_NEAR(pa.b + pb.b, 192, 2);
        } else {
            EXPECT_EQ(pa.r, 255);
            EXPECT_EQ(pb.b, 192);
        }
    }
}

// A particle of no group inside an elastic block: a solid group pushes it
// out, a plain group lets it stay among its particles.
TEST_F(ParticleBehaviourTest, SolidGroupsPushOtherParticlesOut) {
    World()->SetGravity(0, 0);
    const struct {
        uint32_t groupFlags;
        bool pushedOut;
    } cases[] = {{PARTICLE_GROUP_SOLID, true}, {0, false}};
    float x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groupFlags);
        const int32_t first = Particles().Count();
        Group(PARTICLE_ELASTIC, c.groupFlags, x, 100, 6, 6);
        const int32_t end = Particles().Count();
        // Between the grid points, a little off the middle.
        const auto stranger = static_cast<int32_t>(Single(PARTICLE_WATER, x + 0.3f * 1.5f, 100 + 0.2f * 1.5f));
        x += 200;
        Frames(120);
        const b2Vec2 p = Particles().Positions()[stranger];
        const b2AABB now = Bounds(first, end);
        // How far inside the block's present outline it lies.
        const float inside = std::min({p.x - now.lowerBound.x, now.upperBound.x - p.x, p.y - now.lowerBound.y,
                                       now.upperBound.y - p.y});
        if (c.pushedOut) {
            EXPECT_LT(inside, Stride());
        } else {
            EXPECT_GT(inside, 2.0f * Stride());
        }
    }
}

// Pairs follow their particles when particles go or groups join: every pair
// of a resting group stays at its rest distance.
TEST_F(ParticleBehaviourTest, SpringPairsFollowDeletionsAndJoins) {
    World()->SetGravity(0, 0);
    const double a = Group(PARTICLE_SPRING, 0, 100, 100, 3, 3);
    const double b = Group(PARTICLE_SPRING, 0, 100 + 6 + 1.5f, 100, 3, 3);  // touching a's right side
    const size_t madeApart = Particles().Pairs().size();
    Call("physics_particle_group_join", {R(a), R(b)});
    const size_t joined = Particles().Pairs().size();
    EXPECT_GT(joined, madeApart);  // pairs across the seam
    Call("physics_particle_delete", {R(3)});
    Frames(1);
    EXPECT_LT(Particles().Pairs().size(), joined);
    for (const ParticleSystem::Pair& p : Particles().Pairs()) {
        ASSERT_LT(p.a, Particles().Count());
        ASSERT_LT(p.b, Particles().Count());
        const float d = b2Distance(Particles().Positions()[p.a], Particles().Positions()[p.b]);
        EXPECT_NEAR(d, p.rest, 1e-4f);
    }
}

}  // namespace
