// The particle built-ins: particles, regions, flags, the group builder,
// groups and their statistics, system parameters, and particle data and
// drawing. Positions and speeds are room pixels (per second), angles degrees.
#include <string>
#include <vector>

#include "physics/builtins/physics_builtin_support.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_world.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

using namespace physics_builtins;

namespace {

// Script-callable routines that pass their arguments on to the current room's physics world and
// its particle system. A routine first fetches the world through ParticleWorld, which reports a
// missing one, then converts its arguments and calls the world. Routines with a numeric result set
// it to -1 before that check, so an early return leaves -1 behind. The group getters share
// GroupStat and differ in the lambda that picks the value. A particle group is described over
// several script calls, from begin through shape and points to end, and the world holds the
// description in between.
constexpr float kRadiansToDegrees = 57.2957763671875f;

// The current room's world, or null after "<name>() The current room does
// not have a physics world representation".
CPhysicsWorld* ParticleWorld(const char* name) {
    // The world is looked up afresh for each built-in call and no pointer is kept here, since the
    // current room may change between two calls.
    CPhysicsWorld* world = Physics_CurrentWorld();
    // The joined string is a temporary that lives to the end of this full expression, long enough
    // for Report to read its c_str(). It is built just when the world is missing.
    if (world == nullptr) Report((std::string(name) + "() " + kNoWorld).c_str());
    return world;
}

// Turns a script's buffer index into its buffer, or null after a report. The data getters call it
// after the world check, so a call lacking both reports the world alone.
IBuffer* BufferOrReport(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Report("Illegal Buffer Index");
    return buffer;
}

// A group statistic in room units, 0 without a group.
template <typename Value>
void GroupStat(RValue& result, RValue* args, const char* name, Value value) {
    // This has to come before the lookup, because the early return below leaves the result as it
    // stands.
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld(name);
    if (world == nullptr) return;
    // A null group is turned into 0 without a report. A script can tell a missing world (-1) from
    // a missing group (0), though a real statistic may have either value too.
    const ParticleGroup* group = world->GroupAt(ZRGetInt32(args, 0));
    if (group == nullptr) {
        SetReal(result, 0.0);
        return;
    }
    // The statistics are fetched for the position and angle getters too, whose lambdas ignore them
    // and read the group's transform. The world goes along so that a lambda can divide by its
    // metres-per-pixel scale.
    SetReal(result, value(*world, *group, world->Particles().GroupStats(group)));
}

}  // namespace

void F_PhysicsParticleCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_create");
    if (world == nullptr) return;
    // The reading types follow the argument order scripts must keep: an unsigned value, four
    // floats, an integer, a float and an integer. The world's answer replaces the -1.
    SetReal(result, world->CreateParticle(ZRGetUint32(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 2),
                                          ZRGetFloat(args, 3), ZRGetFloat(args, 4), ZRGetInt32(args, 5),
                                          ZRGetFloat(args, 6), ZRGetInt32(args, 7)));
}

void F_PhysicsParticleDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The pointer declared in the condition is null without a world, so the delete is skipped once
    // the report is made.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete")) world->DeleteParticle(ZRGetInt32(args, 0));
}

void F_PhysicsParticleDeleteRegionCircle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_circle")) {
        // The three floats go on in room pixels; any conversion to metres is left to the world
        // method.
        world->DeleteParticlesInCircle(ZRGetFloat(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 2));
    }
}

void F_PhysicsParticleDeleteRegionBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_box")) {
        world->DeleteParticlesInBox(ZRGetFloat(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 2),
                                    ZRGetFloat(args, 3));
    }
}

void F_PhysicsParticleDeleteRegionPoly(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_delete_region_poly");
    if (world == nullptr) return;
    // A list index that finds nothing ends the call silently, unlike a missing world.
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 0));
    if (list == nullptr) return;
    const int32_t n = list->Size();
    // A list with a single value gets past this test, but the loop then finds no pair and the
    // world receives an empty set of points.
    if (n <= 0) return;
    std::vector<b2Vec2> points;
    // The list holds x and y in turn. Testing i + 1 drops an unpaired last value: 5 values give 2
    // points. The size test stops at 8 points, Box2D's usual polygon limit, so of 20 values the
    // last 4 are not read.
    for (int32_t i = 0; i + 1 < n && points.size() < 8; i += 2) {
        RValue* x = list->GetItem(i);
        RValue* y = list->GetItem(i + 1);
        // A null item counts as 0 instead of being skipped, so the pairing of the values after it
        // does not shift.
        points.emplace_back(static_cast<float>(x != nullptr ? RValue_ToReal(x) : 0.0),
                            static_cast<float>(y != nullptr ? RValue_ToReal(y) : 0.0));
    }
    world->DeleteParticlesInPolygon(points);
}

void F_PhysicsParticleSetFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_flags")) {
        // The flags are read as unsigned because they are a set of bits, not a quantity.
        world->SetParticleFlags(ZRGetInt32(args, 0), ZRGetUint32(args, 1));
    }
}

void F_PhysicsParticleSetCategoryFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_category_flags")) {
        // Differs from physics_particle_set_flags in the world method alone; a signed number and
        // an unsigned mask go through unchanged.
        world->SetParticleCategoryFlags(ZRGetInt32(args, 0), ZRGetUint32(args, 1));
    }
}

void F_PhysicsParticleDraw(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsWorld* world = ParticleWorld("physics_particles_draw");
    if (world == nullptr) return;
    // The first argument is read as unsigned and the other three as signed integers, and the world
    // gets them in script order.
    world->DrawParticles(ZRGetUint32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3));
}

void F_PhysicsParticleDrawExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsWorld* world = ParticleWorld("physics_particles_draw");
    if (world == nullptr) return;
    // Arguments 0 to 3 match the plain draw, so the two built-ins share their opening arguments.
    // Of the rest, 7 is an integer and the others are floats.
    world->DrawParticlesExt(ZRGetUint32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3),
                            ZRGetFloat(args, 4), ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetInt32(args, 7),
                            ZRGetFloat(args, 8));
}

void F_PhysicsParticleCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    // With a world, 0 means that there are no particles, while -1 means there was no world to ask.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_count")) SetReal(result, world->Particles().Count());
}

void F_PhysicsParticleGetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_data");
    if (world == nullptr) return;
    // The buffer is the real output. The numeric result stays -1 when the data call is made, so it
    // does not signal failure.
    IBuffer* buffer = BufferOrReport(ZRGetInt32(args, 0));
    if (buffer == nullptr) return;
    world->GetParticleData(buffer, ZRGetUint32(args, 1));
}

void F_PhysicsParticleGetDataParticle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_get_data_particle");
    if (world == nullptr) return;
    IBuffer* buffer = BufferOrReport(ZRGetInt32(args, 1));
    if (buffer == nullptr) return;
    // Scripts pass particle, buffer, flags, but the world method takes buffer, flags, particle, so
    // the arguments are read in the order 1, 2, 0.
    world->GetParticleDataParticle(buffer, ZRGetUint32(args, 2), ZRGetInt32(args, 0));
}

void F_PhysicsParticleGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsWorld* world = ParticleWorld("physics_particle_group_begin");
    if (world == nullptr) return;
    // Opens the group description with twelve values. The shape, point and end calls that follow
    // carry no handle, so they apply to whatever the current room's world has open; after a room
    // change they would reach that room's world instead.
    world->BeginParticleGroup(ZRGetUint32(args, 0), ZRGetUint32(args, 1), ZRGetFloat(args, 2), ZRGetFloat(args, 3),
                              ZRGetFloat(args, 4), ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetFloat(args, 7),
                              ZRGetInt32(args, 8), ZRGetFloat(args, 9), ZRGetFloat(args, 10), ZRGetInt32(args, 11));
}

void F_PhysicsParticleGroupCircle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_circle")) {
        // Picks the shape for the group being described, so it belongs between begin and end. The
        // value is passed on unscaled.
        world->SetParticleGroupCircle(ZRGetFloat(args, 0));
    }
}

void F_PhysicsParticleGroupBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_box")) {
        // Like the circle, this shapes the group being described and passes its sizes on unscaled.
        world->SetParticleGroupBox(ZRGetFloat(args, 0), ZRGetFloat(args, 1));
    }
}

void F_PhysicsParticleGroupPolygon(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Takes no coordinates; the outline comes from separate physics_particle_group_add_point
    // calls.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_polygon")) world->SetParticleGroupPolygon();
}

void F_PhysicsParticleGroupAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_add_point")) {
        // One call adds one point, so a triangle needs three calls before
        // physics_particle_group_end.
        world->AddParticleGroupPoint(ZRGetFloat(args, 0), ZRGetFloat(args, 1));
    }
}

void F_PhysicsParticleGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    // Closes the description and hands the script whatever EndParticleGroup returns in place of
    // the -1.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_end")) SetReal(result, world->EndParticleGroup());
}

void F_PhysicsParticleGroupJoin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_join")) {
        // Both groups are given by number, and their order is passed on unchanged.
        world->JoinParticleGroups(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
    }
}

void F_PhysicsParticleGroupDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_delete")) {
        world->DeleteParticleGroup(ZRGetInt32(args, 0));
    }
}

void F_PhysicsParticleGroupCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_group_count")) {
        // The group number in args makes this a count for one group, whereas
        // physics_particle_count covers the whole system.
        SetReal(result, world->GetParticleGroupCount(ZRGetInt32(args, 0)));
    }
}

void F_PhysicsParticleGroupGetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    CPhysicsWorld* world = ParticleWorld("physics_particle_group_get_data");
    if (world == nullptr) return;
    IBuffer* buffer = BufferOrReport(ZRGetInt32(args, 1));
    if (buffer == nullptr) return;
    // As with the single-particle getter, the script's first argument, here the group, becomes the
    // last one of the world method.
    world->GetParticleGroupData(buffer, ZRGetUint32(args, 2), ZRGetInt32(args, 0));
}

void F_PhysicsParticleGroupGetMass(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // Mass is returned as the statistics hold it, with no pixel scaling.
    GroupStat(r, args, "physics_particle_group_get_mass",
              [](const CPhysicsWorld&, const ParticleGroup&, const ParticleGroupStats& s) { return s.mass; });
}
void F_PhysicsParticleGroupGetInertia(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // Inertia is likewise left in the simulation's own units, not in pixels.
    GroupStat(r, args, "physics_particle_group_get_inertia",
              [](const CPhysicsWorld&, const ParticleGroup&, const ParticleGroupStats& s) { return s.inertia; });
}
void F_PhysicsParticleGroupGetCentreX(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_centre_x",
              [](const CPhysicsWorld& w, const ParticleGroup&, const ParticleGroupStats& s) {
                  // Statistics are in metres and m_pixelToMetres is metres per pixel, so dividing
                  // gives pixels: with a scale of 0.5, 3 metres become 6 pixels.
                  return s.centre.x / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetCentreY(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_centre_y",
              [](const CPhysicsWorld& w, const ParticleGroup&, const ParticleGroupStats& s) {
                  // The y value is scaled like x, with no change of sign.
                  return s.centre.y / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetVelX(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_vel_x",
              [](const CPhysicsWorld& w, const ParticleGroup&, const ParticleGroupStats& s) {
                  // Dividing metres per second by metres per pixel leaves pixels per second: at a
                  // scale of 0.5, a speed of 4 reads as 8.
                  return s.linearVelocity.x / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetVelY(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_vel_y",
              [](const CPhysicsWorld& w, const ParticleGroup&, const ParticleGroupStats& s) {
                  // Uses the same scale as the x speed, so the two together keep the direction of
                  // travel.
                  return s.linearVelocity.y / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetAngVel(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_ang_vel",
              [](const CPhysicsWorld&, const ParticleGroup&, const ParticleGroupStats& s) {
                  // Radians per second become degrees per second, so 2 reads as about 114.6. An
                  // angle has no length in it, so the pixel scale plays no part.
                  return s.angularVelocity * kRadiansToDegrees;
              });
}
void F_PhysicsParticleGroupGetX(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_x",
              [](const CPhysicsWorld& w, const ParticleGroup& g, const ParticleGroupStats&) {
                  // This is the origin of the group's transform, not the centre from the
                  // statistics that physics_particle_group_get_centre_x reads.
                  return g.Transform().p.x / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetY(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_y",
              [](const CPhysicsWorld& w, const ParticleGroup& g, const ParticleGroupStats&) {
                  // Reads the transform's origin as the x getter does, so both describe the same
                  // point.
                  return g.Transform().p.y / w.m_pixelToMetres;
              });
}
void F_PhysicsParticleGroupGetAngle(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    GroupStat(r, args, "physics_particle_group_get_angle",
              [](const CPhysicsWorld&, const ParticleGroup& g, const ParticleGroupStats&) {
                  // A Box2D rotation gives its angle from sine and cosine, so the result lies
                  // between about -180 and 180 and does not count full turns: a group turned by
                  // 270 degrees reads as about -90.
                  return g.Transform().q.GetAngle() * kRadiansToDegrees;
              });
}

void F_PhysicsParticleSetGroupFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_group_flags")) {
        world->SetParticleGroupFlags(ZRGetInt32(args, 0), ZRGetUint32(args, 1));
    }
}

void F_PhysicsParticleGetGroupFlags(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_get_group_flags")) {
        // The mask comes back as a plain number, in which a script can test single bits.
        SetReal(result, world->GetParticleGroupFlags(ZRGetInt32(args, 0)));
    }
}

void F_PhysicsParticleGetMaxCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    // This and the getters below take no arguments: they read settings shared by the whole
    // particle system, not by one particle or group.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_max_count")) SetReal(result, world->Particles().MaxCount());
}

void F_PhysicsParticleGetRadius(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_radius")) {
        // The system holds the radius in metres, so it is divided by the scale, the reverse of
        // physics_particle_set_radius.
        SetReal(result, world->Particles().Radius() / world->m_pixelToMetres);
    }
}

void F_PhysicsParticleGetDensity(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    // Density is handed back in the form physics_particle_set_density takes, with no scaling
    // either way.
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_density")) SetReal(result, world->Particles().Density());
}

void F_PhysicsParticleGetDamping(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_damping")) SetReal(result, world->Particles().Damping());
}

void F_PhysicsParticleGetGravityScale(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_gravity_scale")) {
        SetReal(result, world->Particles().GravityScale());
    }
}

void F_PhysicsParticleSetMaxCount(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_max_count")) {
        world->Particles().SetMaxCount(ZRGetInt32(args, 0));
    }
}

void F_PhysicsParticleSetRadius(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_radius")) {
        // The one setter here that converts, since a radius is a length: at a scale of 0.5, 16
        // pixels are stored as 8 metres. The scale used is the one in force at this call.
        world->Particles().SetRadius(ZRGetFloat(args, 0) * world->m_pixelToMetres);
    }
}

void F_PhysicsParticleSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_density")) {
        // The number is stored as given, so it relates to the simulation's metres and not to
        // pixels.
        world->Particles().SetDensity(ZRGetFloat(args, 0));
    }
}

void F_PhysicsParticleSetDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_damping")) {
        world->Particles().SetDamping(ZRGetFloat(args, 0));
    }
}

void F_PhysicsParticleSetGravityScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = ParticleWorld("physics_particle_set_gravity_scale")) {
        // A plain factor without a unit, so no scale applies.
        world->Particles().SetGravityScale(ZRGetFloat(args, 0));
    }
}
