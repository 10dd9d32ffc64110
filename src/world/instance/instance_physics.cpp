/*
 * Builds the physics body of an instance from its object's shape and fixture settings.
 * RebuildPhysicsBody drops the present body and calls CreatePhysicsBody, which fills a fixture
 * description and hands it to the physics world through the function pointers in g_InstanceLinks.
 * When the sprite, the world or the binding link is absent, creation ends quietly and the
 * instance's body pointer stays as it was.
 */
#include "world/instance/instance_physics.h"

#include <cmath>
#include <cstdio>

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/object/object.h"

namespace {

// The format must hold exactly one %s, for the object's name. Text beyond 1023 characters is cut
// off.
void ReportShapeError(const char* format, const CObject* object) {
    char text[1024];
    snprintf(text, sizeof(text), format, object->m_pName != nullptr ? object->m_pName : "");
    Error_Show(text, false);
}

}  // namespace

void CInstance::RebuildPhysicsBody() {
    if (m_pPhysicsBody != nullptr) {
        if (g_InstanceLinks.destroyPhysicsBody != nullptr) g_InstanceLinks.destroyPhysicsBody(this);
        // Cleared even without a destroy link, so an instance whose object does not use physics
        // ends up with no body.
        m_pPhysicsBody = nullptr;
    }
    if (m_pObject != nullptr && m_pObject->m_usesPhysics) CreatePhysicsBody();
}

void CInstance::CreatePhysicsBody() {
    const CObject* object = m_pObject;
    if (object == nullptr || !object->m_usesPhysics) return;
    const InstanceLinks& links = g_InstanceLinks;
    if (links.spriteFrameCount == nullptr || links.spriteFrameCount(i_spriteindex) < 0) return;
    if (links.physicsWorldPresent == nullptr || !links.physicsWorldPresent()) return;
    if (links.bindPhysicsFixture == nullptr) return;
    // Without a scale link one pixel counts as one metre.
    const float m = links.physicsPixelToMetre != nullptr ? links.physicsPixelToMetre() : 1.0f;

    PhysicsFixtureDesc fixture{};
    fixture.shape = PHYSICS_SHAPE_NONE;
    float* points = nullptr;
    const int32_t n = object->m_pointCount;
    const ObjectShapePoint* p = object->m_pPoints;
    switch (object->m_shapeKind) {
        case 1:
        case 2: {
            fixture.shape = PHYSICS_SHAPE_POLYGON;
            if (n > 0) points = static_cast<float*>(MM_ALLOC(sizeof(float) * 2 * static_cast<uint32_t>(n)));
            // A mirrored instance lists its points the other way round, so the
            // polygon keeps its winding.
            const bool reverse = i_imagescalex * i_imagescaley < 0.0f;
            // Only one negative scale mirrors the shape. Scales -1 and 1 read three points as 2,
            // 1, 0; scales -1 and -1 amount to a half turn and keep the order.
            for (int32_t k = 0; k < n; ++k) {
                const ObjectShapePoint& q = p[reverse ? n - 1 - k : k];
                points[2 * k] = q.x * m * i_imagescalex;
                points[2 * k + 1] = q.y * m * i_imagescaley;
            }
            fixture.pointCount = n;
            fixture.points = points;
            break;
        }
        case 0: {
            // A circle needs two points: the first gives the offset, and the x of the second gives
            // the radius.
            if (n < 2) {
                ReportShapeError("Corrupt shape data for %s\n", object);
                return;
            }
            float s = i_imagescalex;
            if (std::fabs(i_imagescalex - i_imagescaley) >= 0.0001f) {
                ReportShapeError("Image scale for physics object using circle collision should not vary across axes: %s\n",
                                 object);
                // A circle cannot be stretched, so scales such as 2 and 1.5 are reported and the
                // shape is used unscaled.
                s = 1.0f;
            }
            fixture.shape = PHYSICS_SHAPE_CIRCLE;
            // The radius is in metres but the offsets stay in pixels: with m 0.1, s 2, p[1].x 16
            // and p[0].x 4 the radius is 3.2 and offsetX is -8.
            fixture.radius = m * s * p[1].x;
            fixture.offsetX = -p[0].x * s;
            fixture.offsetY = -p[0].y * s;
            break;
        }
        default:
            break;  // the world reports a fixture without a shape
    }
    fixture.linearDamping = object->m_linearDamping;
    fixture.angularDamping = object->m_angularDamping;
    fixture.sensor = object->m_sensor;
    fixture.collisionGroup = object->m_collisionGroup;
    fixture.density = object->m_density;
    fixture.restitution = object->m_restitution;
    fixture.friction = object->m_friction;
    fixture.awake = object->m_awake;
    fixture.kinematic = object->m_kinematic;
    // Replaces the pointer without destroying an earlier body, so an instance that has one should
    // go through RebuildPhysicsBody. The result is null when the world refuses.
    m_pPhysicsBody = links.bindPhysicsFixture(this, &fixture);
    MM_FREE(points);
}
