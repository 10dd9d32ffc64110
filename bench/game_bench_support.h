// Shared set-up of the benchmarks that load a game.
#pragma once
#include <cstdint>
#include <vector>

struct CompiledCodeEntry;
namespace datafile {
class GameDataWriter;
}

// Sends all three consoles to one that drops all output; errors are
// reported headless.
void Silence();
// Frees the rooms, objects, scripts and loader state a loaded game leaves.
void ForgetGame();
// Binds the compiled units of the table (or, for bytecode, starts the
// interpreter), then loads the game block and starts it; false when it did
// not start. Entering the room does not end the process.
bool StartBenchGame(std::vector<uint8_t>& block, bool bytecode, CompiledCodeEntry* table, int32_t count);
// Adds object 0 ("obj", no events) and room 0 ("room0", empty): the game in
// which a bench runs the code it adds.
void AddPlainObjectAndRoom(datafile::GameDataWriter& w);
// A bytecode game started from a fresh copy of `file` (loading binds
// references in place) with a fresh global object; false when it did not
// start.
bool StartBytecodeGameFrom(const std::vector<uint8_t>& file);
// Processor seconds this thread has used; a side-by-side figure taken with
// it is not moved by other processes taking the processor away.
double ThreadCpuSeconds();
