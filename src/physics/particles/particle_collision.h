// Distances between particles and the library's shapes, for the particle
// step's collisions with fixtures.
#pragma once
#include <box2d/box2d.h>

#include <vector>

// The fixtures whose boxes overlap a query box.
class FixtureGatherer : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override {
        fixtures.push_back(fixture);
        return true;
    }
    std::vector<b2Fixture*> fixtures;
};

struct ShapeDistance {
    float distance;  // from the shape's surface (its skin included); negative inside
    b2Vec2 normal;   // world unit vector from the surface towards the point
};

// The point's distance to a circle, polygon, edge or a chain's child edge
// (both sides of edges count) placed by the transform.
bool PointToShape(const b2Shape& shape, int32_t child, const b2Transform& xf, b2Vec2 point, ShapeDistance* out);
// Whether the way from `from` to `to` crosses an edge (a chain's child edge)
// or enters a polygon of the fixture; the normal is the surface's at the
// crossing, facing `from`, and the distance is how far `to` lies beyond it
// (negative).
bool CrossesShape(b2Fixture& fixture, int32_t child, b2Vec2 from, b2Vec2 to, ShapeDistance* out);
