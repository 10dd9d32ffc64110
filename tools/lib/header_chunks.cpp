// GEN8 (the game header), OPTN (options and constants) and STRG (the string
// pool, written last so that every name met before it is in the pool).
#include "game_data_layout.h"

namespace datafile {

// Writes the header fields in a fixed order, where later data versions add fields in the middle
// and at the end. A reader finds them by position alone, so each version test must stay in its
// place.
void writeHeader(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const GameHeader& h = out.s.header;
    const int v = out.version;
    // The lowest bit is the debug flag and the version starts at bit 8: version 16 with debugging
    // off gives 0x1001.
    f.u32(static_cast<uint32_t>(h.debugOff ? 1 : 0) | static_cast<uint32_t>(h.version) << 8);
    f.u32(0);
    out.optionalName(h.configName);
    f.u32(h.lastInstanceId);
    f.u32(h.lastTileId);
    f.u32(h.gameId);
    // Packs four bytes per word with the first one lowest, so 01 02 03 04 becomes 0x04030201. The
    // cast keeps the top byte from being shifted into the sign bit of an int.
    for (int i = 0; i < 16; i += 4)
        f.u32(h.identifier[i] | h.identifier[i + 1] << 8 | h.identifier[i + 2] << 16 |
              static_cast<uint32_t>(h.identifier[i + 3]) << 24);
    out.optionalName(h.projectName);
    std::vector<int32_t> order;
    // An explicit order is used as given, even an empty one. Otherwise the filled slots follow in
    // index order: with slot 1 of three empty, the list is 0, 2.
    if (h.roomOrder) {
        order = *h.roomOrder;
    } else {
        for (size_t i = 0; i < s.rooms.size(); ++i)
            if (s.rooms[i]) order.push_back(static_cast<int32_t>(i));
    }
    auto roomOrder = [&] {
        f.u32(static_cast<uint32_t>(order.size()));
        for (int32_t r : order) f.i32(r);
    };
    if (v <= 7) {
        roomOrder();
        return;
    }
    f.i32(h.runtimeMajor);
    // The loop bounds are word positions within the chunk, counted from 0 at the flags word, which
    // makes three zero words here and seven further down.
    for (int i = 12; i <= 14; ++i) f.u32(0);
    f.i32(h.windowWidth);
    f.i32(h.windowHeight);
    f.u32(h.windowFlags);
    for (int i = 18; i <= 24; ++i) f.u32(0);
    if (v >= 10) out.optionalName(h.displayName);
    if (v >= 11) {
        f.u32(static_cast<uint32_t>(h.value64));
        f.u32(static_cast<uint32_t>(h.value64 >> 32));
    }
    if (v >= 12) {
        f.u32(static_cast<uint32_t>(h.featureBits));
        f.u32(static_cast<uint32_t>(h.featureBits >> 32));
    }
    if (v >= 13) f.u32(h.steamAppId);
    if (v >= 14) f.u32(h.debuggerPort);
    roomOrder();
    if (v >= 14 && h.runtimeMajor > 1) {
        for (int i = 0; i < 10; ++i) f.u32(0);
        f.f32(h.gameSpeed);
    }
}

void writeOptions(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    // A copy, so that setting the audio flag does not alter the stored options.
    GameOptions o = *s.options;
    if (o.newAudio) o.flags |= uint64_t(1) << 2;
    auto bit = [&](int b) { return static_cast<uint32_t>((o.flags >> b) & 1); };
    if (!o.oldLayout) {
        // The old layout begins with flag bit 0, a word of 0 or 1, so this first word tells the
        // two apart.
        f.u32(0x80000000u);
        f.i32(o.layoutVersion);
        f.u32(static_cast<uint32_t>(o.flags));
        f.u32(static_cast<uint32_t>(o.flags >> 32));
        f.i32(o.valueA);
        f.u32(o.windowColour);
        f.i32(o.valueB);
        f.i32(o.valueC);
        f.i32(o.valueD);
        f.i32(o.valueE);
        f.i32(o.valueF);
        f.u32(0);
        f.u32(0);
        f.u32(0);  // data block: none
        f.i32(o.optionG);
    } else {
        // The old layout spreads the flags out, one word for each bit written, with the plain
        // values in between.
        const uint32_t words[35] = {
            bit(0), bit(1), bit(2), bit(3), bit(4), static_cast<uint32_t>(o.valueA), bit(5), bit(6),
            o.windowColour, bit(7), static_cast<uint32_t>(o.valueB), static_cast<uint32_t>(o.valueC),
            static_cast<uint32_t>(o.valueD), bit(8), static_cast<uint32_t>(o.valueE), bit(9), bit(10),
            bit(11), bit(12), bit(13), bit(14), static_cast<uint32_t>(o.valueF), bit(15), bit(16), 0, 0,
            0 /* data block: none */, bit(17), static_cast<uint32_t>(o.optionG), bit(18), 0, bit(20),
            bit(21), bit(22), bit(23)};
        for (uint32_t w : words) f.u32(w);
    }
    f.u32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [constName, value] : o.constants) {
        out.name(constName);
        out.name(value);
    }
}

void writeStrings(Layout& out) {
    FileBuffer& f = out.f;
    f.u32(static_cast<uint32_t>(out.strings.texts.size()));
    uint32_t table = f.pos();
    for (size_t i = 0; i < out.strings.texts.size(); ++i) f.u32(0);
    for (size_t i = 0; i < out.strings.texts.size(); ++i) {
        while (f.pos() % 4) f.u8(0);
        // The table points at the length word, while textOffset takes the position of the text
        // four bytes later. For "abc" with its length at 100, the text is at 104, the zero byte at
        // 107 and the next record at 108.
        f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
        f.u32(static_cast<uint32_t>(out.strings.texts[i].size()));
        // Pushed in pool order, so a string's index finds its offset.
        out.textOffset.push_back(f.pos());
        for (char ch : out.strings.texts[i]) f.u8(static_cast<uint8_t>(ch));
        f.u8(0);
    }
    while (f.pos() % 4) f.u8(0);
}

}  // namespace datafile
