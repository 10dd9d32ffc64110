// What the particle engine's files share among themselves.
#pragma once
#include <cstddef>
#include <cstdint>

// The particle list's allocator; tests replace it to make memory run short.
extern void* (*g_PartRealloc)(void*, size_t);

// Forgets the effect systems and types (their tables were released).
void Effect_Forget();
// Told of every destroyed system and type: the effects forget theirs.
void Effect_SystemDestroyed(int32_t system);
void Effect_TypeDestroyed(int32_t type);
// Releases the fourteen shape textures.
void Particle_FreeTextures();
// Counts changes to which systems draw by depth and at what depth (made,
// cleared, destroyed, moved, automatic drawing switched): the drawing's
// depth order is rebuilt when it has moved on.
extern uint32_t g_PartDepthGeneration;
