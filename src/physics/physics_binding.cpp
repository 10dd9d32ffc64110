// Binding fixture descriptions to instances (making the body on the first
// binding), destroying bodies, and the overlap test.
#include <cstdio>
#include <vector>

#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/abi/runtime_error.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

namespace {

// Image angles are in degrees and turn the opposite way to body angles, hence the minus sign: 90
// becomes about -1.5708 radians.
constexpr float kImageAngleToRadians = -0.01745329f;

// Works on a copy of the definition, so the description stays unchanged when the filter words and
// shape pointer are filled in. CreateFixture clones the shape, so that pointer matters only during
// the call.
std::vector<b2Fixture*> CreateLibraryFixtures(b2Body* body, CPhysicsFixture* fixture, uintptr_t filterWords,
                                              int32_t objectIndex, bool partners) {
    b2FixtureDef def = fixture->m_def;
    def.userData.pointer = filterWords;
    PhysicsMarkFixtureOwner(&def.filter, objectIndex, partners);
    std::vector<b2Fixture*> made;
    if (fixture->Kind() == FixtureShapeKind::Chain) {
        // A Box2D chain collides on one side only, so a solid chain asks for two fixtures, one per
        // side, and a sensor for one. A side without a shape is skipped.
        for (int32_t side = 0; side < (def.isSensor ? 1 : 2); ++side) {
            def.shape = fixture->ChainSide(side);
            if (def.shape != nullptr) made.push_back(body->CreateFixture(&def));
        }
    } else {
        def.shape = fixture->Shape();
        made.push_back(body->CreateFixture(&def));
    }
    return made;
}

}  // namespace

// Answers the id from AddFixture, or -1 when nothing was bound. The first binding makes the body;
// later ones only add fixtures to it and apply neither the offset nor the damping again.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY) {
    if (fixture == nullptr || instance == nullptr) return -1;
    if (!fixture->FinaliseShape(instance)) return -1;
    if (!fixture->HasShape()) {
        char text[1024];
        const CObject* object = instance->m_pObject;
        snprintf(text, sizeof text, "No fixture shape data present for %s\n",
                 object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>");
        Error_Show(text, true);
        return -1;
    }
    if (!PhysicsValuesOk(offsetX, offsetY)) {
        PhysicsRefuse(L"offset.IsValid()");
        return -1;
    }

    int32_t partners = 0;
    const int32_t slot = GetCollisionCategory(instance->i_objindex, &partners);
    // Without a slot both words are 0, so ShouldCollide rejects the fixture's pairs unless a
    // shared group index decides first.
    fixture->m_categoryBits = slot >= 0 ? static_cast<uint32_t>(m_slots[slot].category) : 0;
    fixture->m_maskBits = slot >= 0 ? static_cast<uint32_t>(m_slots[slot].mask) : 0;
    const uintptr_t words = PhysicsFilterWords(fixture->m_categoryBits, fixture->m_maskBits);

    const float density = fixture->m_def.density;
    // Density decides first: above zero the body is dynamic even when m_kinematic is set.
    const b2BodyType type = density > 0.0f ? b2_dynamicBody : fixture->m_kinematic ? b2_kinematicBody : b2_staticBody;

    if (CPhysicsObject* object = Physics_BodyOf(instance)) {
        // The type changes only while the body has no fixtures, so a further fixture cannot
        // override what an earlier one chose.
        if (object->m_pBody->GetFixtureList() == nullptr) object->m_pBody->SetType(type);
        return object->AddFixture(CreateLibraryFixtures(object->m_pBody, fixture, words, instance->i_objindex,
                                                        object->m_hasPartners));
    }

    b2BodyDef def;
    def.type = type;
    const float angle = instance->i_imageangle * kImageAngleToRadians;
    b2Vec2 r(offsetX, offsetY);
    if (r.x != 0.0f || r.y != 0.0f) r = PhysicsRotateOffset(r, angle);
    // The turned offset is subtracted in pixels, before scaling: x 100, offset 10, angle 0 and a
    // scale of 0.1 put the body at 9 metres.
    def.position.Set((instance->i_x - r.x) * m_pixelToMetres, (instance->i_y - r.y) * m_pixelToMetres);
    def.angle = angle;
    def.linearDamping = fixture->m_linearDamping;
    def.angularDamping = fixture->m_angularDamping;
    def.allowSleep = true;
    def.awake = fixture->m_awake;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    def.gravityScale = 1.0f;
    // An instance placed by game code at a position or angle the library
    // cannot take gets no body.
    if (!PhysicsValuesOk(def.position.x, def.position.y) || !PhysicsValueOk(def.angle)) {
        PhysicsRefuse(L"bd->position.IsValid()");
        return -1;
    }

    b2Body* body = m_pWorld->CreateBody(&def);
    const std::vector<b2Fixture*> made = CreateLibraryFixtures(body, fixture, words, instance->i_objindex, partners > 0);
    auto* object = new CPhysicsObject(this, body, offsetX, offsetY, slot);
    object->m_hasPartners = partners > 0;
    instance->m_pPhysicsBody = object;
    const int32_t id = object->AddFixture(made);
    // The new fixtures already carry current words; this reaches older fixtures in partner slots
    // whose masks GetCollisionCategory has just widened.
    RefreshFilters();
    return id;
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
    if (object == nullptr || object->m_pBody == nullptr) return;
    // The library frees the fixtures together with the body, so the records must drop their
    // pointers first; ProcessContacts then skips those records.
    for (b2Fixture* f = object->m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) m_contacts.RemoveFixture(f);
    m_pWorld->DestroyBody(object->m_pBody);
    object->m_pBody = nullptr;
}

// Tests self as if it stood at the given position and angle, in the library's units, without
// moving its body; other is tested where it is now.
bool CPhysicsWorld::TestOverlap(CInstance* self, CInstance* other, b2Vec2 position, float angle) {
    const CPhysicsObject* a = Physics_BodyOf(self);
    const CPhysicsObject* b = Physics_BodyOf(other);
    if (a == nullptr || b == nullptr || a->m_pBody == nullptr || b->m_pBody == nullptr) return false;
    if (a->m_pBody->GetFixtureList() == nullptr) return false;
    if (!PhysicsValuesOk(position.x, position.y) || !PhysicsValueOk(angle)) return false;
    const b2Transform placed(position, b2Rot(angle));
    const b2Transform& current = b->m_pBody->GetTransform();
    for (b2Fixture* fa = a->m_pBody->GetFixtureList(); fa != nullptr; fa = fa->GetNext()) {
        for (b2Fixture* fb = b->m_pBody->GetFixtureList(); fb != nullptr; fb = fb->GetNext()) {
            // Every child: a chain's segments are its children.
            const int32 na = fa->GetShape()->GetChildCount(), nb = fb->GetShape()->GetChildCount();
            for (int32 ca = 0; ca < na; ++ca) {
                for (int32 cb = 0; cb < nb; ++cb) {
                    if (b2TestOverlap(fa->GetShape(), ca, fb->GetShape(), cb, placed, current)) return true;
                }
            }
        }
    }
    return false;
}
