// SOND (sounds), AGRP (audio groups), AUDO (the sounds' bytes) and the audio
// group files that hold the AUDO entries of groups other than 0.
#include "game_data_layout.h"

#include <fstream>

namespace datafile {

// Collects sounds and their audio bytes and writes them to two places: the game file gets the
// sound records, the group names and the entries of group 0, while entries of other groups go to
// separate files. The add methods append to the writer state and return the index of the new item.
// Both destinations go through writeAudioEntries, so their payloads have the same form.
void writeSounds(Layout& out) {
    FileBuffer& f = out.f;
    const auto& sounds = out.s.sounds;
    out.pointerList(
        sounds.size(), [&](size_t i) { return sounds[i].has_value(); },
        [&](size_t i) {
            const GameSound& s = *sounds[i];
            out.name(s.name);
            f.i32(s.kind);
            out.optionalName(s.extension);
            out.optionalName(s.fileName);
            f.i32(s.effects);
            f.f32(s.volume);
            f.f32(s.pan);
            f.i32(s.group);
            f.i32(s.audio);
        });
}

// No group counts as absent, so each gets a table offset; an empty name only leaves 0 in its name
// field.
void writeAudioGroups(Layout& out) {
    const auto& groups = out.s.audioGroups;
    out.pointerList(
        groups.size(), [](size_t) { return true; }, [&](size_t i) { out.optionalName(groups[i]); });
}

void writeAudioEntries(FileBuffer& f, const std::vector<std::vector<uint8_t>>& entries) {
    f.u32(static_cast<uint32_t>(entries.size()));
    const uint32_t table = f.pos();
    for (size_t i = 0; i < entries.size(); ++i) f.u32(0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Padding comes before the slot is patched, so the slot points at the length field. With a
        // length at 100, a 5-byte entry fills 104 to 108 and the next one starts at 112.
        f.align4();
        f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
        f.u32(static_cast<uint32_t>(entries[i].size()));
        f.bytes.insert(f.bytes.end(), entries[i].begin(), entries[i].end());
    }
    f.align4();
}

void writeAudio(Layout& out) {
    static const std::vector<std::vector<uint8_t>> kNone;
    // With nothing in group 0 the payload is still written, as a count of 0.
    auto it = out.s.audio.find(0);
    writeAudioEntries(out.f, it != out.s.audio.end() ? it->second : kNone);
}

int GameDataWriter::addSound(const GameSound& sound) {
    s_->sounds.emplace_back(sound);
    return static_cast<int>(s_->sounds.size() - 1);
}

int GameDataWriter::addAudio(std::vector<uint8_t> bytes, int group) {
    if (group < 0) fail("an audio group index is 0 or more");
    // The first entry creates its group, and the returned index counts within that group alone.
    auto& entries = s_->audio[group];
    entries.push_back(std::move(bytes));
    return static_cast<int>(entries.size() - 1);
}

int GameDataWriter::addAudioGroup(std::string_view name) {
    s_->audioGroups.emplace_back(name);
    return static_cast<int>(s_->audioGroups.size() - 1);
}

std::vector<uint8_t> GameDataWriter::buildAudioGroupFile(int group) const {
    if (group < 1) fail("group 0's sounds live in the game file");
    static const std::vector<std::vector<uint8_t>> kNone;
    auto it = s_->audio.find(group);
    FileBuffer f;
    for (char ch : std::string("FORM")) f.u8(static_cast<uint8_t>(ch));
    const uint32_t formSize = f.placeholder();
    for (char ch : std::string("AUDO")) f.u8(static_cast<uint8_t>(ch));
    const uint32_t chunkSize = f.placeholder();
    writeAudioEntries(f, it != s_->audio.end() ? it->second : kNone);
    // Each size leaves out its own field and what precedes it. Without entries the file ends at
    // 20, so the chunk size is 20 - 12 - 4 = 4 and the FORM size is 12.
    f.set32(chunkSize, f.pos() - chunkSize - 4);
    f.set32(formSize, f.pos() - 8);
    return std::move(f.bytes);
}

void GameDataWriter::writeAudioGroupFiles(const std::string& folder) const {
    // The map holds just the groups that were given entries, so a group that was only named gets
    // no file.
    for (const auto& [group, entries] : s_->audio) {
        if (group == 0) continue;
        const std::vector<uint8_t> bytes = buildAudioGroupFile(group);
        const std::string path = folder + "/audiogroup" + std::to_string(group) + ".dat";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file) fail("cannot open " + path);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) fail("cannot write " + path);
    }
}

}  // namespace datafile
