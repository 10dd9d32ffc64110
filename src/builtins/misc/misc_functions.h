// The misc built-in group: events, external calls, debug output, variable
// access, dates, alarms, game speed, window handles and the clipboard.
#pragma once

// Registers the group in its fixed order: 96 names, or 75 when the command
// line gave "-steam" (the external-call names are then left out). The
// eleventh group of the start-up registration.
void InitMiscFunctions();
