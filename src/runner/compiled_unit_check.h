// The load-time check of a compiled game against its data file: every
// object event's code index must name that object's unit for that event
// ("qnl_Object_<object>_<Kind>_<subtype>") and every script's its
// "qnl_Script_<script>" unit, linked into the program. A game whose data file
// points its code elsewhere (another game given with -game) would otherwise
// call units with the wrong signature.
#pragma once

struct CompiledCodeRecord;

// False, after naming every mismatch on the error console, when an event or
// a script of the loaded data names a unit other than its own. Only for a
// record whose units are named by event (unitsNamedByEvent).
bool CompiledCode_CheckUnits(const CompiledCodeRecord* record);
