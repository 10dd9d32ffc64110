// The sound half of the resource built-ins: the legacy list without the
// new-audio setting, the audio engine's answers (and nothing else) with it.
#include "audio/builtins/sound_resource_builtins.h"
#include "audio/legacy/sound.h"
#include "audio_test_support.h"
#include "value/abi/builtin.h"
#include "value/value_test_support.h"

namespace {

// Calls the sound resource routines directly, without looking them up by name, once after
// switching the new audio off and once without that switch. Call builds the argument array, runs
// the routine on a marked result and releases the arguments; Real and Name reduce the answer to a
// number or a text. The marker tells a routine that answered from one that left its result
// untouched.
class SoundResourceFixture : public GameDirFixture {
protected:
    // Calls a routine with the arguments; the result starts as the marker -77.
    template <class... A>
    RValue Call(BuiltinRoutine f, A... a) {
        RValue args[] = {a...};
        RValue result = MakeReal(-77);
        f(result, nullptr, nullptr, int(sizeof...(a)), args);
        // The arguments end here, so a string made for one call cannot be used again; the result
        // is left to the caller.
        for (RValue& v : args) Release(v);
        return result;
    }
    double Real(BuiltinRoutine f, double index) { return Call(f, MakeReal(index)).val; }
    std::string Name(BuiltinRoutine f, double index) {
        RValue r = Call(f, MakeReal(index));
        std::string t = TextOf(r);
        Release(r);
        return t;
    }
};

TEST_F(SoundResourceFixture, LegacySoundsAreQueriedAddedReplacedAndDeleted) {
    Audio_SetEnabled(false);
    Write("beep.wav", MakeWav(std::vector<int16_t>(4410, 2000), 1, 44100));
    // With nothing added yet, index 0 is answered rather than reported: 0, the text <undefined>,
    // or -1 for the kind.
    EXPECT_EQ(Real(F_SoundExists, 0), 0);
    EXPECT_EQ(Name(F_SoundGetName, 0), "<undefined>");
    EXPECT_EQ(Real(F_SoundGetKind, 0), -1);
    EXPECT_EQ(Real(F_SoundGetPreload, 0), 0);
    // The first sound gets index 0, which the calls below rely on; a missing file gives -1 and no
    // index.
    EXPECT_EQ(Call(F_SoundAdd, MakeString("beep.wav"), MakeReal(0), MakeReal(0.2)).val, 0);
    EXPECT_EQ(Call(F_SoundAdd, MakeString("missing.wav"), MakeReal(0), MakeReal(1)).val, -1);
    EXPECT_EQ(Real(F_SoundExists, 0), 1);
    EXPECT_EQ(Name(F_SoundGetName, 0), "beep.wav");
    EXPECT_EQ(Real(F_SoundGetKind, 0), 0);
    EXPECT_EQ(Real(F_SoundGetPreload, 0), 0);  // 0.2 reads as false
    // Restored, it gets its hardware sound; discarded, the sound goes.
    Call(F_SoundRestore, MakeReal(0));
    ASSERT_GE(Sound_Data(0)->m_hardwareId, 0);
    Call(F_SoundDiscard, MakeReal(0));
    EXPECT_EQ(Sound_Data(0)->m_hardwareId, -1);
    EXPECT_EQ(Call(F_SoundReplace, MakeReal(0), MakeString("beep.wav"), MakeReal(1), MakeReal(1)).val, 1);
    EXPECT_EQ(Real(F_SoundGetKind, 0), 1);
    // Index 7 holds no sound, so there is nothing to replace and the answer is 0.
    EXPECT_EQ(Call(F_SoundReplace, MakeReal(7), MakeString("beep.wav"), MakeReal(1), MakeReal(1)).val, 0);
    EXPECT_EQ(Real(F_SoundDelete, 0), 1);
    ErrorCapture errors;
    std::string report;
    // The second delete finds the slot empty: it reports and still answers 0.
    report = errors.Run([&] { EXPECT_EQ(Real(F_SoundDelete, 0), 0); });
    EXPECT_NE(report.find("Trying to delete non-existing sound."), std::string::npos) << report;
}

TEST_F(SoundResourceFixture, WithTheNewAudioSettingOnlyTheQueriesAnswer) {
    Write("beep.wav", MakeWav(std::vector<int16_t>(4410, 2000), 1, 44100));
    const int32_t s = AddWavSound("snd_beep", std::vector<int16_t>(100, 1000));
    EXPECT_EQ(Real(F_SoundExists, s), 1);
    EXPECT_EQ(Real(F_SoundExists, s + 1), 0);
    EXPECT_EQ(Name(F_SoundGetName, s), "snd_beep");
    EXPECT_EQ(Real(F_SoundGetKind, s), -1);  // the legacy list, which is empty
    // The file exists, so the untouched -77 cannot come from a failed load.
    EXPECT_EQ(Call(F_SoundAdd, MakeString("beep.wav"), MakeReal(0), MakeReal(1)).val, -77);
    EXPECT_EQ(Sound_Count(), 0);
    EXPECT_EQ(Call(F_SoundReplace, MakeReal(0), MakeString("beep.wav"), MakeReal(0), MakeReal(1)).val, -77);
    ErrorCapture errors;
    const std::string report = errors.Run([&] { EXPECT_EQ(Real(F_SoundDelete, 3), -77); });
    EXPECT_EQ(report, "");
    Call(F_SoundDiscard, MakeReal(0));
    Call(F_SoundRestore, MakeReal(0));
}

}  // namespace
