// Where the physics subsystem joins the rest of the engine: the room's world
// (made, copied and destroyed with rooms), instance bodies, the motion
// phase's world step and the built-in variables.
#pragma once
#include <cstdint>

class CPhysicsWorld;

struct InstanceLinks;
struct RoomPhysicsLinks;

// Registers the phy_* variables.
void Physics_Install();
// Instances ask for the room's world and bind and destroy their bodies.
void Physics_LinkInstances(InstanceLinks& links);
// Rooms make, copy and destroy their worlds.
void Physics_LinkRooms(RoomPhysicsLinks& links);
// The motion phase's physics: steps the current room's world and answers
// true, or answers false when the room has none.
bool Physics_StepCurrentRoom(bool anyPath);
// Deletes the fixture descriptions and joint records left at game end.
void Physics_Shutdown();

// The rate the world is stepped with in a frame: the game timer's under the
// new runtime, else the room speed.
int32_t Physics_FrameRate();
// What the room links do (exposed for rooms made by tests).
CPhysicsWorld* Physics_CreateRoomWorld(int32_t updateSpeed, float pixelToMetres, float gravityX, float gravityY);
