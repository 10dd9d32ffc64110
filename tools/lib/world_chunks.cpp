// OBJT, ROOM, PATH and TMLN: object types with their events, rooms with their
// backgrounds, views, instances, tiles and layers, paths and timelines. Events
// and moments hold one action whose ninth word is the code index.
#include "game_data_layout.h"

namespace datafile {

namespace {

// Fields go out in one fixed order with no tags, so moving a line here shifts everything after it.
// The version decides two parts: the physics block exists from 6 on, and three of its fields only
// from 9 on. Those three stand between the point count and the points themselves.
void writeObject(Layout& out, const GameObject& o) {
    FileBuffer& f = out.f;
    const int v = out.version;
    out.name(o.name);
    f.i32(o.sprite);
    f.boolean(o.visible);
    f.boolean(o.solid);
    f.i32(o.depth);
    f.boolean(o.persistent);
    f.i32(o.parent);
    f.i32(o.mask);
    if (v >= 6) {
        const ObjectPhysics& p = o.physics;
        f.boolean(p.enabled);
        f.boolean(p.sensor);
        f.i32(p.shape);
        f.f32(p.density);
        f.f32(p.restitution);
        f.i32(p.group);
        f.f32(p.linearDamping);
        f.f32(p.angularDamping);
        f.i32(static_cast<int32_t>(p.points.size()));
        if (v >= 9) {
            f.f32(p.friction);
            f.boolean(p.awake);
            f.boolean(p.kinematic);
        }
        for (const auto& [x, y] : p.points) {
            f.f32(x);
            f.f32(y);
        }
    }
    // The outer event list is indexed by event type, so the object's flat event list is first
    // sorted into 15 buckets. Events of one type keep their relative order. The buckets hold
    // pointers into o.events, which must not change until the lists are written.
    constexpr int kEventTypes = 15;
    std::vector<std::vector<const ObjectEvent*>> byType(kEventTypes);
    for (const ObjectEvent& e : o.events) {
        // The type is used as an index on the next line, so this check has to come first and
        // relies on fail not returning. Types 0 to 14 pass and 15 is refused.
        if (e.type < 0 || e.type >= kEventTypes) fail("object '" + o.name + "': event type out of range");
        byType[e.type].push_back(&e);
    }
    // Three lists are nested: event type, event, action. All 15 types get an entry even when
    // empty, because the position in the list is the type. An object with two events of type 3
    // writes two entries under index 3 and an empty list under each of the other 14.
    out.pointerList(
        kEventTypes, [](size_t) { return true; },
        [&](size_t t) {
            out.pointerList(
                byType[t].size(), [](size_t) { return true; },
                [&](size_t k) {
                    const ObjectEvent& e = *byType[t][k];
                    f.i32(e.subtype);
                    // The action list: one action whose ninth word is the code index.
                    out.pointerList(
                        1, [](size_t) { return true; },
                        [&](size_t) {
                            // Eight zero words of four bytes put the code index at byte 32 of the
                            // action.
                            for (int w = 0; w < 8; ++w) f.u32(0);
                            f.i32(e.code);
                        });
                });
        });
}

// Works in two steps: a fixed head whose list words start as zero, then the lists, each patched
// into its word as it is reached. The head has to be complete before the first list is written,
// since the lists follow it directly.
void writeRoom(Layout& out, const GameRoom& r) {
    FileBuffer& f = out.f;
    const int v = out.version;
    out.name(r.name);
    out.name(r.caption);
    f.i32(r.width);
    f.i32(r.height);
    f.i32(r.speed);
    f.boolean(r.persistent);
    f.u32(r.colour);
    f.boolean(r.showColour);
    f.i32(r.creationCode);
    // The shift binds tighter than the ors, so only the format moves to bit 16 and up. The third
    // flag is inverted: bit 2 is set when clearDisplay is false. Format 2 with views enabled and
    // clearDisplay true gives 0x00020001, and with clearDisplay false 0x00020005.
    f.u32((r.viewsEnabled ? 1u : 0u) | (r.clearViewBackground ? 2u : 0u) | (r.clearDisplay ? 0u : 4u) |
          static_cast<uint32_t>(r.format) << 16);
    // Remembers the first of four words, for backgrounds, views, instances and tiles in that
    // order. They are reached below as lists, lists + 4, lists + 8 and lists + 12.
    uint32_t lists = f.pos();
    for (int i = 0; i < 4; ++i) f.u32(0);
    if (v >= 6) {
        f.boolean(r.physics);
        // Unlike the four words above, these are not patched later and stay zero.
        for (int i = 0; i < 4; ++i) f.u32(0);
        f.f32(r.gravityX);
        f.f32(r.gravityY);
        f.f32(r.pixelsToMetres);
    }
    uint32_t layerField = 0;
    // The layer word comes after the physics block, which is written only from version 6 on, so a
    // lower version with layers is refused. For formats below 2 the word does not exist, and
    // layerField is not used because the function returns before the layers.
    if (r.format >= 2) {
        if (v < 6) fail("room '" + r.name + "': layer data needs version 6 or above");
        layerField = f.pos();
        f.u32(0);
    }
    auto all = [](size_t) { return true; };
    // Each patchHere must come immediately before its pointerList, as anything written between the
    // two would leave the word pointing short of the list. Empty collections go through the same
    // calls.
    f.patchHere(lists);
    out.pointerList(r.backgrounds.size(), all, [&](size_t i) {
        const RoomBackground& b = r.backgrounds[i];
        f.boolean(b.visible);
        f.boolean(b.foreground);
        f.i32(b.background);
        f.i32(b.x);
        f.i32(b.y);
        f.boolean(b.tileH);
        f.boolean(b.tileV);
        f.i32(b.speedH);
        f.i32(b.speedV);
        f.boolean(b.stretch);
    });
    f.patchHere(lists + 4);
    out.pointerList(r.views.size(), all, [&](size_t i) {
        const RoomView& w = r.views[i];
        f.boolean(w.visible);
        for (int32_t x : {w.viewX, w.viewY, w.viewW, w.viewH, w.portX, w.portY, w.portW, w.portH, w.borderH,
                          w.borderV, w.speedH, w.speedV, w.follow})
            f.i32(x);
    });
    f.patchHere(lists + 8);
    out.pointerList(r.instances.size(), all, [&](size_t i) {
        const RoomInstance& n = r.instances[i];
        f.i32(n.x);
        f.i32(n.y);
        f.i32(n.object);
        f.i32(n.id);
        f.i32(n.creationCode);
        f.f32(n.scaleX);
        f.f32(n.scaleY);
        f.u32(n.colour);
        f.f32(n.angle);
        f.i32(n.preCreateCode);
    });
    f.patchHere(lists + 12);
    out.pointerList(r.tiles.size(), all, [&](size_t i) {
        const RoomTile& t = r.tiles[i];
        for (int32_t x : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) f.i32(x);
        f.f32(t.scaleX);
        f.f32(t.scaleY);
        f.u32(t.colour);
    });
    if (r.format < 2) return;
    f.patchHere(layerField);
    // A layer is a common head followed by a tail chosen by its type. A type other than 1 to 4
    // gets the head alone.
    out.pointerList(r.layers.size(), all, [&](size_t i) {
        const RoomLayer& l = r.layers[i];
        out.optionalName(l.name);
        f.i32(l.id);
        f.i32(l.type);
        f.i32(l.depth);
        f.f32(l.x);
        f.f32(l.y);
        f.f32(l.hspeed);
        f.f32(l.vspeed);
        f.boolean(l.visible);
        switch (l.type) {
        case 1:
            f.boolean(l.bgVisible);
            f.boolean(l.bgForeground);
            f.i32(l.bgSprite);
            f.boolean(l.bgHTiled);
            f.boolean(l.bgVTiled);
            f.boolean(l.bgStretch);
            f.u32(l.bgColour);
            f.f32(l.bgImageIndex);
            f.f32(l.bgImageSpeed);
            f.i32(l.bgSpeedType);
            break;
        case 2:
            // These ids are written inline after a count, not as a pointer list.
            f.u32(static_cast<uint32_t>(l.instances.size()));
            for (int32_t id : l.instances) f.i32(id);
            break;
        case 3: {
            // This name hides the room's own lists, so the offsets in this case count from the
            // layer's pair of words: tiles first, sprites at + 4.
            const uint32_t lists = f.pos();
            f.u32(0);
            f.u32(0);
            f.patchHere(lists);
            out.pointerList(l.tiles.size(), all, [&](size_t k) {
                const RoomLayerTile& t = l.tiles[k];
                // Same record as a room tile, except that a sprite takes the place of the
                // background.
                for (int32_t x : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) f.i32(x);
                f.f32(t.scaleX);
                f.f32(t.scaleY);
                f.u32(t.colour);
            });
            f.patchHere(lists + 4);
            out.pointerList(l.sprites.size(), all, [&](size_t k) {
                const RoomLayerSprite& e = l.sprites[k];
                out.optionalName(e.name);
                f.i32(e.sprite);
                f.i32(e.x);
                f.i32(e.y);
                f.f32(e.scaleX);
                f.f32(e.scaleY);
                f.u32(e.colour);
                f.f32(e.imageSpeed);
                f.i32(e.speedType);
                f.f32(e.imageIndex);
                f.f32(e.angle);
            });
            break;
        }
        case 4:
            // Negative sizes are tested before the product because the casts would hide them: -1
            // by -1 wraps round to 1 and would match a single cell. The cells are written without
            // a count of their own, so width times height must be exact; 20 by 15 needs 300 cells.
            if (l.tilemapWidth < 0 || l.tilemapHeight < 0 ||
                l.cells.size() != static_cast<size_t>(l.tilemapWidth) * static_cast<size_t>(l.tilemapHeight))
                fail("room '" + r.name + "': tilemap layer cells do not match its size");
            f.i32(l.tileSet);
            f.i32(l.tilemapWidth);
            f.i32(l.tilemapHeight);
            for (uint32_t c : l.cells) f.u32(c);
            break;
        default:
            break;
        }
    });
}

}  // namespace

// Empty slots are reported as absent but still counted, so the index of a later object does not
// move. The writer dereferences the optional and so depends on being called for present slots
// only.
void writeObjects(Layout& out) {
    const WriterState& s = out.s;
    out.pointerList(
        s.objects.size(), [&](size_t i) { return s.objects[i].has_value(); },
        [&](size_t i) { writeObject(out, *s.objects[i]); });
}

void writeRooms(Layout& out) {
    const WriterState& s = out.s;
    out.pointerList(
        s.rooms.size(), [&](size_t i) { return s.rooms[i].has_value(); },
        [&](size_t i) { writeRoom(out, *s.rooms[i]); });
}

// Points are stored inline after their count, three floats each, so three points take 36 bytes.
// Paths have no empty slots.
void writePaths(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.paths.size(), [](size_t) { return true; },
        [&](size_t i) {
            const GamePath& p = s.paths[i];
            out.name(p.name);
            f.i32(p.kind);
            f.i32(p.closed ? 1 : 0);
            f.i32(p.precision);
            f.u32(static_cast<uint32_t>(p.points.size()));
            for (const GamePathPoint& pt : p.points) {
                f.f32(pt.x);
                f.f32(pt.y);
                f.f32(pt.speed);
            }
        });
}

// Each timeline is a count, a table of step and list word pairs, and then the action lists. Two
// passes are needed because a list written during the first would split the table. Two moments
// give a 16-byte table, with the first list right behind it.
void writeTimelines(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.timelines.size(), [](size_t) { return true; },
        [&](size_t i) {
            const GameTimeline& t = s.timelines[i];
            out.name(t.name);
            f.u32(static_cast<uint32_t>(t.moments.size()));
            std::vector<uint32_t> listWord;
            for (const auto& [step, code] : t.moments) {
                f.i32(step);
                listWord.push_back(f.placeholder());
            }
            for (size_t k = 0; k < t.moments.size(); ++k) {
                f.patchHere(listWord[k]);
                const int32_t code = t.moments[k].second;
                // A moment without code gets a single zero word where its list would be, so its
                // patched table entry still has a place of its own to point to.
                if (code < 0) {
                    f.u32(0);
                    continue;
                }
                // The action list: one action whose ninth word is the code index.
                out.pointerList(
                    1, [](size_t) { return true; },
                    [&](size_t) {
                        for (int w = 0; w < 8; ++w) f.u32(0);
                        f.i32(code);
                    });
            }
        });
}

void writeExtensions(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.extensions.size(), [&](size_t i) { return s.extensions[i].has_value(); },
        [&](size_t i) {
            const GameExtension& p = *s.extensions[i];
            out.optionalName(p.name);
            out.optionalName(p.text2);
            out.optionalName(p.text3);
            out.pointerList(
                p.files.size(), [&](size_t k) { return p.files[k].has_value(); },
                [&](size_t k) {
                    const ExtensionFile& file = *p.files[k];
                    out.optionalName(file.fileName);
                    out.optionalName(file.finalName);
                    out.optionalName(file.initName);
                    f.i32(file.kind);
                    // Tells whether function n is listed in zeroFunctionOffsets. Such a function
                    // is passed to the list as absent but still counted, so the functions after it
                    // keep their index. The search is linear and runs for each query.
                    const auto zero = [&](size_t n) {
                        return std::find(file.zeroFunctionOffsets.begin(), file.zeroFunctionOffsets.end(), n) !=
                               file.zeroFunctionOffsets.end();
                    };
                    out.pointerList(
                        file.functions.size(), [&](size_t n) { return !zero(n); },
                        [&](size_t n) {
                            const ExtensionFunction& fn = file.functions[n];
                            out.optionalName(fn.name);
                            f.i32(fn.id);
                            f.i32(fn.kind);
                            f.i32(fn.returnType);
                            out.optionalName(fn.externalName);
                            f.u32(static_cast<uint32_t>(fn.argTypes.size()));
                            for (int32_t t : fn.argTypes) f.i32(t);
                        });
                });
        });
}

}  // namespace datafile
