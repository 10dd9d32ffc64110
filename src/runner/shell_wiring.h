// Where the program joins the platform shell's state machine to the runner
// core: the five calls into the runner (parse, load, start, tick, end) and
// what the machine asks of the view and the window.
#pragma once

// Fills the machine's callbacks and view links; the program runs it before
// the machine starts.
void ShellWiring_Install();
