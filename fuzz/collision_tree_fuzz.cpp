// libFuzzer target for the collision tree: random inserts, moves, removals
// (also under boxes that are not the stored ones) and rectangle and segment
// searches, checked against a brute-force model after every step.
//   collision_tree_fuzz CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <string>

#include "collision_tree_model.h"
#include "silent_consoles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    const std::string problem = collision_tree_model::Run(data, size);
    if (!problem.empty()) {
        fprintf(stderr, "collision tree: %s\n", problem.c_str());
        __builtin_trap();
    }
    return 0;
}
