// The last rows of the instance group of built-in variables: the two event
// map indices (async_load, event_data), the phy_* variables that read and
// write an instance's physics body, and the frame and display rows
// (display_aa, delta_time, webgl_enabled). They register in this order
// between the timeline rows and layer, so their ids stay fixed.
#pragma once

// Points the registry's instance-tail insert at these rows; the next
// Variable_BuiltIn_Init registers them.
void PhysicsVariables_Install();
// Registers the rows (what the insert runs).
void PhysicsVariables_AddRows();
