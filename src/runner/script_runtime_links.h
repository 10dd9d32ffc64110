// What the script object runtime needs of the floors above the value layer:
// constants, built-in variables and resource tables (the runtime's links),
// the JSON built-ins' tree conversions, and instances' accessor objects.
// Engine_Wire fills the tables; ScriptRuntime_Install hooks the JSON writer
// and the collector's roots. Both run for every game.
#pragma once

struct InstanceLinks;
struct JSJsonLinks;
struct JSRuntimeLinks;

void ScriptRuntime_LinkRuntime(JSRuntimeLinks& links);
void ScriptRuntime_LinkJson(JSJsonLinks& links);
void ScriptRuntime_LinkInstances(InstanceLinks& links);
void ScriptRuntime_Install();
