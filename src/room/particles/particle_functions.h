// The particle group of the built-in registry: particle types, systems,
// particles, emitters and effects, in the order that gives them their ids.
#pragma once

// Registers the group's names; the three layer names of particle systems
// only for games of the newer format.
void InitParticleFunctions(bool newerFormat);
