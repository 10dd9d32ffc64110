// The resource built-in group.
#pragma once

// Registers the group in its fixed order: 204 rows, of which 201 names with
// the new runtime and 197 without. The seventh group of the start-up
// registration.
void InitResourceFunctions();
