// The one path of run-time errors: format, report with context, show, and end
// the game or the process when fatal.
#pragma once

[[gnu::format(printf, 1, 2)]] void RuntimeError(const char* fmt, ...);
void Error_Show_Action(const char* message, bool fatal);
void Error_Show(const char* text, bool fatal);
