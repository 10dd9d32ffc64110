// Sound games written by the tools, run by the runner program in a window on
// a virtual display with SDL's disk audio driver: what the device was given
// is read back from the driver's output file (44100 Hz stereo floats) and
// the microphone is the driver's input file, a 48 kHz ramp.
//
// The audio engine's game plays a WAV sound, Ogg sounds of the three
// storage kinds (decoded whole, streamed from memory, streamed from a file),
// a sound of an audio group loaded on demand, a play queue of three buffers
// and a sync group of two layers, one the inverse of the other, which cancel
// while they stay aligned; it records from the microphone meanwhile. The
// legacy game plays a WAV sound and MP3 music. Both games print the time of
// every start, so that the tests find each sound where it belongs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/wav_file.h"
#include "e2e/game_code.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::GameSound;
using datafile::MakeWav;
using datafile::RoomInstance;

constexpr int kRate = 44100;
// A centred mono sample of 16384 (half of full scale) on each of two
// speakers: 0.5 / sqrt(2).
constexpr double kCentred = 0.35355339;

// ---- Game code ----

class Code {
public:
    std::string text;

    Code& operator+=(const std::string& s) {
        text += s;
        return *this;
    }
    std::string Label() { return "l" + std::to_string(labels_++); }

private:
    int labels_ = 0;
};

using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Store;
using game_code::Text;
using game_code::Var;

// show_debug_message(label + " " + string(value)) for each value, spaced.
std::string Print(const std::string& label, const std::vector<std::string>& values) {
    std::string code = Text(label);
    for (const std::string& v : values) code += Text(" ") + "add.v.v\n" + v + "call.i string(argc=1)\nadd.v.v\n";
    return code + "call.i show_debug_message(argc=1)\npopz.v\n";
}
// Runs `body` when self.n equals `frame`.
std::string AtFrame(Code& c, int frame, const std::string& body) {
    const std::string skip = c.Label();
    return Var("n") + "push.i " + std::to_string(frame) + "\ncmp.i.v eq\nbf " + skip + "\n" + body + skip + ":\n";
}
// Runs `body` when the value pushed by `value` is `compare` to `number`.
std::string When(Code& c, const std::string& value, const char* compare, int number, const std::string& body) {
    const std::string skip = c.Label();
    return value + "push.i " + std::to_string(number) + "\ncmp.i.v " + compare + "\nbf " + skip + "\n" + body +
           skip + ":\n";
}
std::string Now() { return Var("current_time"); }
std::string Field(const std::string& key) { return CallKeep("ds_map_find_value", {Var("async_load"), Text(key)}); }

// ---- Output ----

struct Output {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
    // Beyond the end of the output counts as silent.
    bool Silent(size_t i) const { return i >= frames() || (left[i] == 0.0f && right[i] == 0.0f); }
    // The first frame at or after `from` that is not silent, or frames().
    size_t Onset(size_t from) const {
        size_t i = from;
        while (i < frames() && Silent(i)) ++i;
        return i;
    }
    // Frames that are not silent in [from, to).
    size_t Sounding(size_t from, size_t to) const {
        size_t n = 0;
        for (size_t i = from; i < to && i < frames(); ++i) n += !Silent(i);
        return n;
    }
    double Rms(const std::vector<float>& ch, size_t from, size_t to) const {
        double sum = 0;
        size_t n = 0;
        for (size_t i = from; i < to && i < frames(); ++i, ++n) sum += double(ch[i]) * ch[i];
        return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
    }
    // The same over the frames of [from, to) that are not silent: the gaps
    // of a streamed sound whose worker was late do not count.
    double RmsSounding(const std::vector<float>& ch, size_t from, size_t to) const {
        double sum = 0;
        size_t n = 0;
        for (size_t i = from; i < to && i < frames(); ++i) {
            if (Silent(i)) continue;
            sum += double(ch[i]) * ch[i];
            ++n;
        }
        return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
    }
};

Output ReadOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    Output out;
    const size_t frames = bytes.size() / 8;
    out.left.resize(frames);
    out.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        memcpy(&out.left[i], bytes.data() + 8 * i, 4);
        memcpy(&out.right[i], bytes.data() + 8 * i + 4, 4);
    }
    return out;
}

// Every line "label v1 v2 ..." of the debug output, as numbers.
std::vector<std::vector<double>> Lines(const std::string& out, const std::string& label) {
    std::vector<std::vector<double>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label + " ", 0) != 0) continue;
        std::istringstream values(line.substr(label.size()));
        std::vector<double> v;
        for (double x; values >> x;) v.push_back(x);
        lines.push_back(v);
    }
    return lines;
}

// The time of the only line of a label, in milliseconds.
double TimeOf(const std::string& out, const std::string& label) {
    const auto lines = Lines(out, label);
    EXPECT_EQ(lines.size(), 1u) << label << "\n" << out;
    return lines.empty() || lines[0].empty() ? -1.0 : lines[0].back();
}

// ---- Running ----

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

struct GameRun {
    int status = -1;
    std::string debug, err;
};

class AudioGameTest : public RunnerProcessFixture {
protected:
    void SetUp() override {
        if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
        PrepareDir("/tmp/audio_e2eXXXXXX");
    }
    static std::vector<uint8_t> Sound(const std::string& name) {
        std::ifstream in(std::string(RUNNER_TEST_SOUNDS) + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Copy(const std::string& sound, const std::string& as) {
        std::filesystem::copy_file(std::string(RUNNER_TEST_SOUNDS) + "/" + sound, dir + "/" + as);
    }
    // Runs the game with the environment and arguments given.
    GameRun Play(const std::string& game, const std::string& env, const std::string& args = "") {
        const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 " + env +
                                    " timeout 280 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner + "' -game '" + game + "' -debugoutput '" +
                                    dir + "/debug.txt' " + args + " >'" + dir + "/stdout.txt' 2>'" + dir +
                                    "/stderr.txt' </dev/null";
        std::filesystem::remove(dir + "/debug.txt");
        const int raw = std::system(command.c_str());
        GameRun run;
        run.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        run.debug = Slurp(dir + "/debug.txt");
        run.err = Slurp(dir + "/stderr.txt") + Slurp(dir + "/stdout.txt");
        return run;
    }
    std::string Disk(const std::string& out, const std::string& in = "") const {
        std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir + "/" + out + "'";
        if (!in.empty()) env += " SDL_DISKAUDIOFILEIN='" + dir + "/" + in + "'";
        return env;
    }
};

// A room of the game's speed holding one instance of the object.
void AddRoom(GameDataWriter& w, const std::string& name, int object) {
    GameRoom room;
    room.name = name;
    room.speed = 30;
    RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
}

// Sounds of the audio engine's game, by index.
enum { kWav, kOgg103, kOgg102, kOgg100, kGrouped, kSyncA, kSyncB };

void AddSounds(GameDataWriter& w, const std::vector<uint8_t>& wav, const std::vector<uint8_t>& groupWav,
               const std::vector<uint8_t>& mono, const std::vector<uint8_t>& stereo, const std::vector<uint8_t>& a,
               const std::vector<uint8_t>& b) {
    w.addAudioGroup("audiogroup_default");
    w.addAudioGroup("group_one");
    const auto add = [&](const char* name, int kind, int audio, int group, const char* file) {
        GameSound s;
        s.name = name;
        s.kind = kind;
        s.audio = audio;
        s.group = group;
        s.fileName = file;
        s.extension = kind == 101 ? ".wav" : ".ogg";
        w.addSound(s);
    };
    add("snd_wav", 101, w.addAudio(wav), 0, "snd_wav.wav");
    add("snd_ogg_decoded", 103, w.addAudio(mono), 0, "mono.ogg");
    add("snd_ogg_streamed", 102, w.addAudio(stereo), 0, "stereo.ogg");
    add("snd_ogg_file", 100, -1, 0, "stream.ogg");
    add("snd_grouped", 101, w.addAudio(groupWav, 1), 1, "grouped.wav");
    add("snd_sync_a", 102, w.addAudio(a), 0, "sync_a.ogg");
    add("snd_sync_b", 102, w.addAudio(b), 0, "sync_b.ogg");
}

// The engine's game, frame by frame at 30 frames a second (see the test).
void EngineGame(GameDataWriter& w, const std::vector<uint8_t>& wav, const std::vector<uint8_t>& groupWav,
                const std::vector<uint8_t>& mono, const std::vector<uint8_t>& stereo, const std::vector<uint8_t>& a,
                const std::vector<uint8_t>& b) {
    datafile::GameOptions options;
    options.newAudio = true;
    w.setOptions(options);
    w.declareBuiltinVariable("current_time");
    w.declareBuiltinVariable("async_load");
    AddSounds(w, wav, groupWav, mono, stereo, a, b);

    Code c;
    const auto play = [&](int sound, const std::string& label) {
        return CallKeep("audio_play_sound", {Int(sound), Int(1), Int(0)}) + "popz.v\n" + Print(label, {Now()});
    };
    const auto queueBuffer = [&](const std::string& var, int level) {
        return CallKeep("buffer_create", {Int(8820), Int(0), Int(2)}) + Store(var) +
               Call("buffer_fill", {Var(var), Int(0), Int(4), Int(level), Int(8820)}) +
               Call("audio_queue_sound", {Var("q"), Var(var), Int(0), Int(8820)});
    };
    std::string create = "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.wavOn\npush.i 0\npop.v.i self.chunks\n" +
                         Print("group load", {CallKeep("audio_group_load", {Int(1)})}) +
                         Print("recorders", {CallKeep("audio_get_recorder_count", {})});
    std::string step = Var("n") + "push.i 1\nadd.i.v\n" + Store("n");
    step += AtFrame(c, 5, CallKeep("audio_start_recording", {Int(0)}) + Store("rec") + Print("recorder", {Var("rec")}));
    step += AtFrame(c, 10,
                    CallKeep("audio_play_sound", {Int(kWav), Int(1), Int(0)}) + Store("wav") + Now() +
                        Store("wavStart") + "push.i 1\npop.v.i self.wavOn\n" + Print("play wav", {Now()}));
    step += When(c, Var("wavOn"), "eq", 1,
                 When(c, CallKeep("audio_is_playing", {Var("wav")}), "eq", 0,
                      "push.i 0\npop.v.i self.wavOn\n" +
                          Print("wav ended after", {Now() + Var("wavStart") + "sub.v.v\n"})));
    step += AtFrame(c, 40, play(kOgg103, "play decoded"));
    step += AtFrame(c, 95, play(kOgg102, "play streamed"));
    step += AtFrame(c, 180, play(kOgg100, "play file"));
    step += AtFrame(c, 240,
                    When(c, CallKeep("audio_group_is_loaded", {Int(1)}), "eq", 1, play(kGrouped, "play group")));
    step += AtFrame(c, 270,
                    CallKeep("audio_create_play_queue", {Int(4), Int(kRate), Int(0)}) + Store("q") +
                        queueBuffer("b1", 4000) + queueBuffer("b2", 8000) + queueBuffer("b3", 12000) +
                        Print("queued", {Var("b1"), Var("b2"), Var("b3")}) +
                        Call("audio_play_sound", {Var("q"), Int(1), Int(0)}) + Print("play queue", {Now()}));
    step += AtFrame(c, 300,
                    CallKeep("audio_create_sync_group", {Int(1)}) + Store("sg") +
                        Call("audio_play_in_sync_group", {Var("sg"), Int(kSyncA), Int(0), Int(0)}) +
                        Call("audio_play_in_sync_group", {Var("sg"), Int(kSyncB), Int(0), Int(0)}) +
                        Call("audio_sound_gain", {Int(kSyncB), Int(0), Int(0)}) +
                        Call("audio_start_sync_group", {Var("sg")}) + Print("sync start", {Now()}));
    step += AtFrame(c, 330, Call("audio_sound_gain", {Int(kSyncB), Int(1), Int(0)}) + Print("sync cancel", {Now()}));
    // Three seconds after the cancel: the check after it needs about 1.9 s
    // of sound, and frames come late on a loaded machine.
    step += AtFrame(c, 420,
                    Print("sync position", {CallKeep("audio_sync_group_get_track_pos", {Var("sg")}) + Int(1000) +
                                            "mul.v.v\n"}) +
                        Print("sync playing", {CallKeep("audio_sync_group_is_playing", {Var("sg")})}) +
                        Call("audio_stop_sync_group", {Var("sg")}) + Print("sync stop", {Now()}));
    step += AtFrame(c, 435, Call("game_end", {}));
    step += "exit.i\n";

    const std::string groupLoaded = Print("group loaded", {Field("group_id"), Now()}) + "exit.i\n";
    const std::string queueDone =
        Print("queue done", {Field("buffer_id"), Field("queue_shutdown"), Field("queue_id")}) + "exit.i\n";
    // A recorded chunk: its length, its first sample, and how many later
    // neighbours do not step by 3 (the ramp averaged down by three); the
    // recording stops after four chunks. The
    // chunk's buffer is a fast one (bytes only): a sample is two bytes, low
    // first; the ramp stays below 32768.
    std::string recorded = Field("buffer_id") + Store("buf") + Field("data_len") + Store("len") + Var("len") +
                           Int(2) + "div.v.v\n" + Store("count") + "push.i 2\npop.v.i self.k\n" +
                           "push.i 0\npop.v.i self.breaks\n";
    const std::string loop = c.Label(), done = c.Label();
    const auto peek = [](const std::string& offset) {
        return CallKeep("buffer_peek", {Var("buf"), offset, Int(1)}) +
               CallKeep("buffer_peek", {Var("buf"), offset + Int(1) + "add.v.v\n", Int(1)}) + Int(256) +
               "mul.v.v\nadd.v.v\n";
    };
    recorded += loop + ":\n" + Var("k") + Var("count") + "cmp.v.v lt\nbf " + done + "\n" +
                peek(Var("k") + Int(2) + "mul.v.v\n") + peek(Var("k") + Int(2) + "mul.v.v\n" + Int(2) + "sub.v.v\n") +
                "sub.v.v\n" + Store("d") +
                When(c, Var("d"), "ne", 3, Var("breaks") + "push.i 1\nadd.i.v\n" + Store("breaks")) + Var("k") +
                "push.i 1\nadd.i.v\n" + Store("k") + "b " + loop + "\n" + done + ":\n" +
                Print("recorded", {Var("len"), peek(Int(0)), Var("breaks"), Field("channel_index")}) +
                Var("chunks") + "push.i 1\nadd.i.v\n" + Store("chunks") +
                When(c, Var("chunks"), "eq", 4, Call("audio_stop_recording", {Var("rec")})) + "exit.i\n";

    GameObject o;
    o.name = "obj_sounds";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_sounds_Create_0", create + "exit.i\n")},
                {3, 0, w.addCode("qnl_Object_obj_sounds_Step_0", step)},
                {7, 72, w.addCode("qnl_Object_obj_sounds_Other_72", groupLoaded)},
                {7, 73, w.addCode("qnl_Object_obj_sounds_Other_73", recorded)},
                {7, 74, w.addCode("qnl_Object_obj_sounds_Other_74", queueDone)}};
    AddRoom(w, "room_sounds", w.addObject(o));
}

// The legacy game: sound 0 a WAV of the data file, sound 1 MP3 music by
// file name.
void LegacyGame(GameDataWriter& w, const std::vector<uint8_t>& wav) {
    w.setOptions(datafile::GameOptions{});
    w.declareBuiltinVariable("current_time");
    GameSound s;
    s.name = "snd_beep";
    s.kind = 0;
    s.extension = ".wav";
    s.fileName = "beep.wav";
    s.group = 1;  // preload
    s.audio = w.addAudio(wav);
    w.addSound(s);
    s.name = "snd_music";
    s.kind = 1;
    s.extension = ".mp3";
    s.fileName = "music.mp3";
    s.audio = -1;
    w.addSound(s);
    Code c;
    std::string step = Var("n") + "push.i 1\nadd.i.v\n" + Store("n");
    step += AtFrame(c, 10,
                    Call("sound_play", {Int(0)}) + Now() + Store("wavStart") + "push.i 1\npop.v.i self.wavOn\n" +
                        Print("play wav", {Now()}));
    step += When(c, Var("wavOn"), "eq", 1,
                 When(c, CallKeep("sound_isplaying", {Int(0)}), "eq", 0,
                      "push.i 0\npop.v.i self.wavOn\n" +
                          Print("wav ended after", {Now() + Var("wavStart") + "sub.v.v\n"})));
    step += AtFrame(c, 30,
                    Call("sound_play", {Int(1)}) + Print("play music", {Now()}) +
                        Print("music playing", {CallKeep("sound_isplaying", {Int(1)})}));
    step += AtFrame(c, 80, Call("game_end", {}));
    step += "exit.i\n";
    GameObject o;
    o.name = "obj_legacy";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_legacy_Create_0", "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.wavOn\nexit.i\n")},
                {3, 0, w.addCode("qnl_Object_obj_legacy_Step_0", step)}};
    AddRoom(w, "room_legacy", w.addObject(o));
}

std::vector<int16_t> Constant(int16_t level, size_t frames) { return std::vector<int16_t>(frames, level); }

// The sounds of an output in the order the game played them, each known by
// how many frames it sounds (0: the last one, to the end of the output).
// Its end is where it has sounded that long, and 20 ms of silence follow
// (a sine may touch 0 now and then; a streamed sound whose worker was late
// has gaps). How much silence lies between two sounds depends on how the
// disk driver keeps up with the game, so it is not relied on.
struct Segment {
    size_t onset, end;  // first sounding frame, and one past the last
};
std::vector<Segment> Sequence(const Output& out, const std::vector<size_t>& lengths) {
    std::vector<Segment> segments;
    const size_t quiet = kRate / 50;
    size_t at = 0;
    for (size_t length : lengths) {
        Segment s{out.Onset(at), 0};
        if (s.onset >= out.frames()) break;
        if (length == 0) {
            for (size_t i = s.onset; i < out.frames(); ++i) {
                if (!out.Silent(i)) s.end = i + 1;
            }
        } else {
            size_t i = s.onset, sounded = 0;
            for (; i < out.frames() && sounded + 20 < length; ++i) sounded += !out.Silent(i);
            s.end = i;
            for (size_t silent = 0; i < out.frames() && silent < quiet; ++i) {
                if (out.Silent(i)) {
                    ++silent;
                } else {
                    silent = 0;
                    s.end = i + 1;
                }
            }
        }
        segments.push_back(s);
        at = s.end;
    }
    return segments;
}

// The sounds start where the game's clock says, at the pace of the device's
// clock: the disk driver paces itself by sleeping, so its output runs slower
// than the game's time, and unevenly (far slower) on a loaded machine. Each
// start is checked against the whole run's pace, within a quarter of the
// time since the last one.
void ExpectStartsAtTheirTimes(const std::vector<Segment>& sounds, const std::vector<double>& ms) {
    ASSERT_EQ(sounds.size(), ms.size());
    const double pace = double(sounds.back().onset - sounds.front().onset) / (ms.back() - ms.front());  // frames a ms
    EXPECT_GT(pace, kRate / 1000.0 * 0.1);
    EXPECT_LT(pace, kRate / 1000.0 * 1.2);
    for (size_t k = 1; k < sounds.size(); ++k) {
        const double expected = (ms[k] - ms[k - 1]) * pace;
        const double found = double(sounds[k].onset - sounds[k - 1].onset);
        EXPECT_NEAR(found, expected, 0.15 * kRate + 0.25 * expected) << "sound " << k;
    }
}

TEST_F(AudioGameTest, TheEngineGamePlaysEveryKindOfSoundAtItsTimeLengthAndLevel) {
    const std::vector<uint8_t> mono = Sound("mono_22050.ogg"), stereo = Sound("stereo_44100.ogg");
    const std::vector<uint8_t> syncA = Sound("sync_a.ogg"), syncB = Sound("sync_b.ogg");
    ASSERT_FALSE(mono.empty() || stereo.empty() || syncA.empty() || syncB.empty());
    GameDataWriter w;
    EngineGame(w, MakeWav(Constant(16384, 11025), 1, kRate), MakeWav(Constant(8192, 11025), 1, kRate), mono, stereo,
               syncA, syncB);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    w.writeAudioGroupFiles(dir);
    Copy("mono_22050.ogg", "stream.ogg");
    {
        // The microphone: a minute of a 16-bit ramp at 48 kHz (a loaded
        // machine may take that long to run the recording's few frames).
        std::ofstream ramp(dir + "/microphone.raw", std::ios::binary);
        for (int i = 0; i < 48000 * 60; ++i) {
            const int16_t v = int16_t(i % 30000);
            ramp.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    const GameRun run = Play(game, Disk("speaker.raw", "microphone.raw"));
    ASSERT_EQ(run.status, 0) << run.err << run.debug;
    const std::string& log = run.debug;
    const Output out = ReadOutput(dir + "/speaker.raw");
    ASSERT_GT(out.frames(), size_t(10 * kRate)) << log;

    // Seven sounds, where the game's clock put them.
    const std::vector<Segment> sounds = Sequence(out, {11025, kRate, 2 * kRate, kRate, 11025, 3 * 4410, 0});
    ASSERT_EQ(sounds.size(), 7u) << log;
    const char* starts[7] = {"play wav", "play decoded", "play streamed", "play file", "play group", "play queue",
                             "sync start"};
    std::vector<double> ms;
    for (const char* label : starts) ms.push_back(TimeOf(log, label));
    ExpectStartsAtTheirTimes(sounds, ms);

    // The WAV: 16384 in the middle, 0.35355 on both speakers, for exactly
    // its 11025 frames.
    const size_t wav = sounds[0].onset;
    EXPECT_EQ(sounds[0].end, wav + 11025);
    for (size_t i = wav; i < wav + 11025; ++i) {
        ASSERT_NEAR(out.left[i], kCentred, 1e-4) << i - wav;
        ASSERT_NEAR(out.right[i], kCentred, 1e-4) << i - wav;
    }
    // The game saw it end, not before its length (when, depends on how
    // the disk driver keeps up: it falls behind on a loaded machine).
    const auto ended = Lines(log, "wav ended after");
    ASSERT_EQ(ended.size(), 1u) << log;
    EXPECT_GT(ended[0][0], 200);

    // Ogg sounds: a sine at half of full scale (RMS 0.25 on each speaker),
    // each channel for its whole length; a streamed one may be split where
    // its worker was late, so the sounding frames are counted.
    const double seconds[3] = {1.0, 2.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(starts[k + 1]);
        const Segment& s = sounds[size_t(k) + 1];
        const size_t frames = size_t(seconds[k] * kRate);
        EXPECT_NEAR(double(out.Sounding(s.onset, s.end)), double(frames), frames * 0.002);
        EXPECT_NEAR(out.RmsSounding(out.left, s.onset, s.end), 0.25, 0.01);
        EXPECT_NEAR(out.RmsSounding(out.right, s.onset, s.end), 0.25, 0.01);
    }

    // The group: loaded on its thread, reported by its event, then played.
    const auto loaded = Lines(log, "group loaded");
    ASSERT_EQ(loaded.size(), 1u) << log;
    EXPECT_EQ(loaded[0][0], 1);
    EXPECT_EQ(Lines(log, "group load")[0][0], 1);
    EXPECT_LT(loaded[0][1], ms[4]);
    const size_t grouped = sounds[4].onset;
    EXPECT_EQ(sounds[4].end, grouped + 11025);
    for (size_t i = grouped; i < grouped + 11025; ++i) ASSERT_NEAR(out.left[i], kCentred / 2, 1e-4) << i - grouped;

    // The queue: its three buffers back to back, one event for each as it
    // finished, in order.
    const size_t queue = sounds[5].onset;
    EXPECT_EQ(sounds[5].end, queue + 3 * 4410);
    const int levels[3] = {4000, 8000, 12000};
    for (int b = 0; b < 3; ++b) {
        for (size_t i = queue + size_t(b) * 4410; i < queue + size_t(b + 1) * 4410; ++i) {
            ASSERT_NEAR(out.left[i], levels[b] / 16384.0 * kCentred, 1e-4) << b << " " << i - queue;
        }
    }
    const auto queued = Lines(log, "queued");
    const auto finished = Lines(log, "queue done");
    ASSERT_EQ(queued.size(), 1u) << log;
    ASSERT_EQ(finished.size(), 3u) << log;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(finished[b][0], queued[0][b]);
        EXPECT_EQ(finished[b][1], 0);
        EXPECT_EQ(finished[b][2], 200000);
    }

    // The sync group: layer A alone (a sine at half of full scale on every
    // speaker), then layer B, its inverse of half the length, joins and
    // cancels it, loop after loop of both, until the stop.
    const double tStart = ms[6], tCancel = TimeOf(log, "sync cancel"), tStop = TimeOf(log, "sync stop");
    const Segment& sync = sounds[6];
    const double framesPerMs = double(sync.end - sync.onset) / (tStop - tStart);
    const size_t cancel = sync.onset + size_t((tCancel - tStart) * framesPerMs);
    const size_t margin = kRate / 4;
    EXPECT_NEAR(out.RmsSounding(out.left, sync.onset, cancel - margin), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(out.RmsSounding(out.right, sync.onset, cancel - margin), 0.5 / std::sqrt(2.0), 0.02);
    // Layer B's new gain reaches the output with the next block decoded (at
    // most two blocks of 8192 frames after the change) and fades in over
    // that block.
    const size_t joined = cancel + 3 * 8192 + kRate / 10;
    ASSERT_GT(sync.end - margin, joined + kRate);  // more than a loop of each layer
    EXPECT_LT(out.Rms(out.left, joined, sync.end - margin), 0.02);
    EXPECT_LT(out.Rms(out.right, joined, sync.end - margin), 0.02);
    const auto position = Lines(log, "sync position");
    ASSERT_EQ(position.size(), 1u) << log;
    // The group's position, read just before the stop, counts the sound it
    // has played and queued: up to two blocks more than was heard.
    const double heard = double(sync.end - sync.onset) * 1000.0 / kRate;
    EXPECT_GT(position[0][0], heard - 100);
    EXPECT_LT(position[0][0], heard + 2 * 8192 * 1000.0 / kRate + 100);
    EXPECT_EQ(Lines(log, "sync playing")[0][0], 1);

    // Recording: four chunks of the ramp averaged down to 16 kHz, each over
    // 0.1 s, one after the other without a sample lost.
    EXPECT_EQ(Lines(log, "recorders")[0][0], 1);
    EXPECT_EQ(Lines(log, "recorder")[0][0], 0);
    const auto chunks = Lines(log, "recorded");
    ASSERT_EQ(chunks.size(), 4u) << log;
    for (size_t k = 0; k < chunks.size(); ++k) {
        const auto& chunk = chunks[k];
        EXPECT_GT(chunk[0], 3200) << k;
        EXPECT_EQ(chunk[3], 0) << k;
        // Irregular steps (two at the most each time) only where the ramp
        // starts over inside the chunk's hardware samples, and where a
        // chunk of more than a second (a slow frame) is averaged down in
        // pieces of one second (16000 samples) that start afresh.
        const int first = int(chunk[1]), samples = int(chunk[0]) / 2, hardware = 3 * samples;
        const int pieces = (samples + 15999) / 16000;
        EXPECT_LE(chunk[2], 2 * ((first + hardware - 1) / 30000 + pieces - 1)) << k;
        if (k + 1 < chunks.size()) {
            // 3 hardware samples per recorded one.
            EXPECT_EQ(int(chunks[k + 1][1]), (int(chunk[1]) + 3 * int(chunk[0]) / 2) % 30000) << k;
        }
    }
}

TEST_F(AudioGameTest, TheLegacyGamePlaysWavAndMp3Music) {
    GameDataWriter w;
    LegacyGame(w, MakeWav(Constant(16384, 11025), 1, kRate));
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    Copy("music.mp3", "music.mp3");
    const GameRun run = Play(game, Disk("speaker.raw"));
    ASSERT_EQ(run.status, 0) << run.err << run.debug;
    const std::string& log = run.debug;
    const Output out = ReadOutput(dir + "/speaker.raw");
    const std::vector<Segment> sounds = Sequence(out, {11025, 0});
    ASSERT_EQ(sounds.size(), 2u) << log;
    ExpectStartsAtTheirTimes(sounds, {TimeOf(log, "play wav"), TimeOf(log, "play music")});
    const size_t wav = sounds[0].onset;
    EXPECT_EQ(sounds[0].end, wav + 11025);
    for (size_t i = wav; i < wav + 11025; ++i) ASSERT_NEAR(out.left[i], kCentred, 1e-4) << i - wav;
    const auto ended = Lines(log, "wav ended after");
    ASSERT_EQ(ended.size(), 1u) << log;
    EXPECT_GT(ended[0][0], 200);
    // The music: a second of a sine at half of full scale on both speakers.
    const size_t music = sounds[1].onset;
    EXPECT_NEAR(double(out.Sounding(music, sounds[1].end)), double(kRate), kRate * 0.03);
    EXPECT_NEAR(out.RmsSounding(out.left, music, music + kRate * 9 / 10), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(Lines(log, "music playing")[0][0], 1);
}

// The options, not the presence of sounds, switch the audio engine on: a game
// that brings no sound of its own makes one from a buffer and hears it.
TEST_F(AudioGameTest, AnEngineGameWithoutSoundsPlaysTheSoundsItMakes) {
    GameDataWriter w;
    datafile::GameOptions options;
    options.newAudio = true;
    w.setOptions(options);
    w.declareBuiltinVariable("current_time");
    Code c;
    const std::string create =
        "push.i 0\npop.v.i self.n\n" + Print("system", {CallKeep("audio_system", {})}) +
        Print("emitter", {CallKeep("audio_emitter_create", {})}) +
        // A quarter of a second of a constant 8192 in 16-bit mono.
        CallKeep("buffer_create", {Int(22050), Int(0), Int(2)}) + Store("buf") +
        Call("buffer_fill", {Var("buf"), Int(0), Int(4), Int(8192), Int(22050)}) +
        CallKeep("audio_create_buffer_sound", {Var("buf"), Int(4), Int(kRate), Int(0), Int(22050), Int(0)}) +
        Store("snd") + Print("sound", {Var("snd"), CallKeep("audio_sound_length", {Var("snd")}) + Int(1000) + "mul.v.v\n"});
    std::string step = Var("n") + "push.i 1\nadd.i.v\n" + Store("n");
    step += AtFrame(c, 5,
                    Print("voice", {CallKeep("audio_play_sound", {Var("snd"), Int(1), Int(0)})}) +
                        Print("play", {Now()}));
    step += AtFrame(c, 40, Call("game_end", {}));
    step += "exit.i\n";
    GameObject o;
    o.name = "obj_maker";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_maker_Create_0", create + "exit.i\n")},
                {3, 0, w.addCode("qnl_Object_obj_maker_Step_0", step)}};
    AddRoom(w, "room_maker", w.addObject(o));
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const GameRun run = Play(game, Disk("speaker.raw"));
    ASSERT_EQ(run.status, 0) << run.err << run.debug;
    const std::string& log = run.debug;
    EXPECT_EQ(Lines(log, "system"), std::vector<std::vector<double>>{{1}}) << log;
    const auto emitter = Lines(log, "emitter");
    ASSERT_EQ(emitter.size(), 1u) << log;
    EXPECT_GE(emitter[0][0], 0);
    EXPECT_EQ(Lines(log, "sound"), (std::vector<std::vector<double>>{{100000, 250}})) << log;
    const auto voice = Lines(log, "voice");
    ASSERT_EQ(voice.size(), 1u) << log;
    EXPECT_GE(voice[0][0], 400000);
    // 8192 is a quarter of full scale, on both speakers for its 11025 frames.
    const Output out = ReadOutput(dir + "/speaker.raw");
    const std::vector<Segment> sounds = Sequence(out, {11025});
    ASSERT_EQ(sounds.size(), 1u) << log;
    EXPECT_EQ(sounds[0].end, sounds[0].onset + 11025);
    for (size_t i = sounds[0].onset; i < sounds[0].end; ++i) ASSERT_NEAR(out.left[i], kCentred / 2, 1e-4);
}

// Without a usable output the library mixes on its null device: sounds
// still end on time. "-noaudio" opens no device at all.
TEST_F(AudioGameTest, AFailedDeviceKeepsTimeAndNoAudioOpensNone) {
    GameDataWriter w;
    LegacyGame(w, MakeWav(Constant(16384, 11025), 1, kRate));
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    Copy("music.mp3", "music.mp3");
    const GameRun failed = Play(game, "SDL_AUDIODRIVER=no_such_driver");
    ASSERT_EQ(failed.status, 0) << failed.err << failed.debug;
    EXPECT_NE((failed.err + failed.debug).find("Falling back to use dummy output"), std::string::npos)
        << failed.err << failed.debug;
    const auto ended = Lines(failed.debug, "wav ended after");
    ASSERT_EQ(ended.size(), 1u) << failed.debug;
    // The null device's thread catches up on the time it was kept from
    // running (on a loaded machine) in one burst of blocks, so the 250 ms
    // sound may end somewhat sooner than that after the frame that played it.
    EXPECT_GT(ended[0][0], 100);
    EXPECT_LT(ended[0][0], 3000);

    const GameRun silent = Play(game, Disk("speaker.raw"), "-noaudio");
    ASSERT_EQ(silent.status, 0) << silent.err << silent.debug;
    EXPECT_FALSE(std::filesystem::exists(dir + "/speaker.raw"));
    EXPECT_EQ(Lines(silent.debug, "play music").size(), 1u) << silent.debug;
}

}  // namespace
