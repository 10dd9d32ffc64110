// SHDR: each shader's name, kind, its eight source slots and its vertex
// attribute names, every text pooled in STRG.
#include "game_data_layout.h"

namespace datafile {

void writeShaders(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.shaders.size(), [&](size_t i) { return s.shaders[i].has_value(); },
        [&](size_t i) {
            const GameShader& sh = *s.shaders[i];
            out.name(sh.name);
            f.i32(sh.type);
            for (const std::string& source : sh.sources) out.optionalName(source);
            f.u32(static_cast<uint32_t>(sh.attributes.size()));
            for (const std::string& a : sh.attributes) out.name(a);
        });
}

}  // namespace datafile
