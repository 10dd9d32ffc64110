// A game made of compiled source files: every `#define` section becomes a
// script, and the `#create`, `#step` and `#draw` sections the create, step
// and draw events of the game's object ("obj_main", object 0), whose one instance stands in
// its one room; `#object` names add objects without events. The runner runs
// the create event when it starts the room, so headless runs do the work.
#pragma once
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

namespace qnl {

struct SourceFile {
    std::string name;  // for messages
    std::string text;
};

// Compiles the files into the writer (code, scripts, object, room, and each
// code's source text for the debug side file). Throws CompileError for
// faulty source (file:line: message) and datafile::AssemblyError should the
// generated assembly be refused.
void BuildGame(const std::vector<SourceFile>& files, datafile::GameDataWriter& w);

// The assembly of every unit, "; unit NAME" before each, for reading.
std::string AssemblyListing(const std::vector<SourceFile>& files);

}  // namespace qnl
