// Sounds, audio groups and their bytes as the SOND, AGRP and AUDO layouts
// give them, the group files, and the options' new-audio bit.
#include <gtest/gtest.h>

#include "datafile/wav_file.h"
#include "tools/writer_test_util.h"

using namespace datafile;
using datafile_test::DataFileReader;
using datafile_test::pooledName;

namespace {

// The entries of an AUDO payload at `payload` as {length, first byte offset}.
std::vector<std::pair<uint32_t, uint32_t>> AudioEntries(const DataFileReader& r, uint32_t payload) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t at : r.list(payload)) out.push_back({r.u32(at), at + 4});
    return out;
}

TEST(GameDataWriterSounds, SoundEntriesGroupsAndDataFollowTheLayouts) {
    GameDataWriter w;
    GameOptions options;
    options.newAudio = true;
    w.setOptions(options);
    const std::vector<uint8_t> wav = MakeWav({1, 2, 3}, 1, 22050);
    const std::vector<uint8_t> other = {9, 8, 7, 6, 5};
    EXPECT_EQ(w.addAudio(wav), 0);
    EXPECT_EQ(w.addAudio(other, 2), 0);  // the first entry of group 2's own file
    EXPECT_EQ(w.addAudioGroup("audiogroup_default"), 0);
    EXPECT_EQ(w.addAudioGroup("music"), 1);
    w.addAudioGroup("");
    GameSound s;
    s.name = "snd_a";
    s.kind = 103;
    s.extension = ".ogg";
    s.fileName = "a.ogg";
    s.effects = 3;
    s.volume = 0.5f;
    s.pan = -0.25f;
    s.group = 2;
    s.audio = 0;
    EXPECT_EQ(w.addSound(s), 0);
    EXPECT_EQ(w.addEmptySlot(Table::Sound), 1);
    GameSound plain;
    plain.name = "snd_b";
    plain.audio = 0;
    EXPECT_EQ(w.addSound(plain), 2);
    DataFileReader r(w.build());

    // The new-audio setting is flag bit 2 of the versioned layout.
    EXPECT_EQ(r.u32(r.chunk("OPTN").payload + 8) & 4u, 4u);

    const std::vector<uint32_t> sounds = r.list(r.chunk("SOND").payload);
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[1], 0u);
    const uint32_t e = sounds[0];
    EXPECT_EQ(pooledName(r, r.u32(e)), "snd_a");
    EXPECT_EQ(r.i32(e + 4), 103);
    EXPECT_EQ(pooledName(r, r.u32(e + 8)), ".ogg");
    EXPECT_EQ(pooledName(r, r.u32(e + 12)), "a.ogg");
    EXPECT_EQ(r.i32(e + 16), 3);
    EXPECT_FLOAT_EQ(r.f32(e + 20), 0.5f);
    EXPECT_FLOAT_EQ(r.f32(e + 24), -0.25f);
    EXPECT_EQ(r.i32(e + 28), 2);
    EXPECT_EQ(r.i32(e + 32), 0);
    EXPECT_EQ(r.u32(sounds[2] + 8), 0u);  // no extension
    EXPECT_EQ(r.u32(sounds[2] + 12), 0u);

    const std::vector<uint32_t> groups = r.list(r.chunk("AGRP").payload);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(pooledName(r, r.u32(groups[0])), "audiogroup_default");
    EXPECT_EQ(pooledName(r, r.u32(groups[1])), "music");
    EXPECT_EQ(r.u32(groups[2]), 0u);

    // The game file's AUDO holds group 0's bytes, and comes after the chunks
    // that name the sounds.
    const std::vector<std::string> ids = r.chunkIds();
    EXPECT_EQ(ids.back(), "AUDO");
    const auto entries = AudioEntries(r, r.chunk("AUDO").payload);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, wav.size());
    EXPECT_EQ(std::vector<uint8_t>(r.bytes().begin() + entries[0].second,
                                   r.bytes().begin() + entries[0].second + wav.size()),
              wav);

    // Group 2's file: FORM, then AUDO whose offsets count from the file's start.
    DataFileReader g(w.buildAudioGroupFile(2));
    EXPECT_EQ(g.chunkIds(), std::vector<std::string>{"AUDO"});
    const auto groupEntries = AudioEntries(g, g.chunk("AUDO").payload);
    ASSERT_EQ(groupEntries.size(), 1u);
    EXPECT_EQ(groupEntries[0].first, other.size());
    EXPECT_EQ(g.bytes()[groupEntries[0].second + 4], 5);
    // A group without entries still has its (empty) file.
    DataFileReader empty(w.buildAudioGroupFile(1));
    EXPECT_EQ(empty.list(empty.chunk("AUDO").payload).size(), 0u);
    EXPECT_THROW(w.buildAudioGroupFile(0), std::runtime_error);
}

TEST(GameDataWriterSounds, TheOldOptionsLayoutCarriesTheSettingInItsThirdWord) {
    GameDataWriter w;
    GameOptions options;
    options.oldLayout = true;
    options.newAudio = true;
    w.setOptions(options);
    DataFileReader r(w.build());
    EXPECT_EQ(r.u32(r.chunk("OPTN").payload + 8), 1u);
    EXPECT_FALSE(r.has("SOND"));
    EXPECT_FALSE(r.has("AUDO"));
}

}  // namespace
