// Installs the script object runtime's links to the floors above the value
// layer (constants, built-in variables, resource tables, JSON built-ins,
// instance accessors) and its conversions into the argument getters. Called
// by module initialisation, for every game.
#pragma once

void ScriptRuntime_Install();
