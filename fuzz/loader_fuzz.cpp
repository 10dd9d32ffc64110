// libFuzzer target for the game data loader: the header scan and the chunk
// loop over arbitrary bytes, with every table emptied between inputs.
//   loader_fuzz CORPUS_DIR   (seeds: make_loader_seeds CORPUS_DIR)
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/constants.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "room/room_table.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/object/object.h"
#include "runner/options.h"
#include "vm/extension/extension_package.h"
#include "silent_consoles.h"

namespace {

void ForgetGame() {
    Room_Free();
    Object_Free();
    Script_Free();
    GameDataLoader_Reset();
    CodeChunks_Reset();
    Header_Reset();
    Code_Variable_Free();
    Function_Free();
    Code_Constant_Free();
    Options_Reset();
    Extension_Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    g_SwitchHeadless = true;
    // As start-up does: extension functions resolve by name. Preparation
    // (which opens the libraries the data names) is not run on fuzzed data.
    Extension_Install();
    // A fatal load error (an unknown variable kind, say) ends the process by
    // design; caught, it only sets the error flag and the walk goes on.
    Error_SetCaughtMode(true);
    // The loader keeps pointers into the block while the game lives.
    std::vector<uint8_t> block(data, data + size);
    if (HeaderScan(block.data(), block.size())) LoadGameDataChunks(block.data(), block.size());
    ForgetGame();
    return 0;
}
