// The one place where the floors are joined. A lower floor calls up into a
// higher one only through a link table of function pointers that it declares
// and owns (instances ask sprites for frame counts, the error path asks the
// interpreter where it is); Engine_Wire fills every such table, so that what
// calls what reads as one list. Start-up calls it before anything runs, and
// tests call it to run the floors joined as the program runs them.
#pragma once

void Engine_Wire();
