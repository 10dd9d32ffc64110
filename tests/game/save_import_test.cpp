// Export and import of the save file against a double of the platform's
// storage extension (the two extension stub built-ins) and of the message
// and question dialogs.
#include "objects_fixture.h"
#include "value/ds/ds_entry.h"
#include "world/pending_room.h"

using namespace game_objects_test;

namespace {

// Plays both sides of an import or export: the button's events are called by hand, while doubles
// answer for the storage extension and the dialogs. An import goes from the action, which asks for
// a file, to the alarm, which reads the picked text and opens a question, and on to the async
// event, which writes the save and asks for a restart.
class SaveImportTest : public ObjectUnitsTest {
protected:
    // The doubles have to be in place before the button is created, because its create event
    // already asks the extension. The hud's menu flag is raised before the button's step, which
    // takes over whether the button is shown.
    void SetUp() override {
        ObjectUnitsTest::SetUp();
        picked = &Replace("extension_stubfunc_string");
        opened = &Replace("extension_stubfunc_real");
        messages = &Replace("show_message_async");
        questions = &Replace("show_question_async");
        // This number becomes the dialog id that the import button keeps, so only an answer
        // carrying 7 belongs to its question.
        questions->reply = [](RValue& result) { result = RValue_Real(7); };
        SetReal(GlobalSlot(GV_is_spanish), 0);
        SetReal(GlobalSlot(GV_highscore), -1);
        SetReal(GlobalSlot(GV_viewing_menu), 1);
        hud = Create(8);
        SetReal(InstanceSlot(hud, IV_control_menu), 1);
        import = Create(18);
        ASSERT_NE(import, nullptr);
        qnl_Object_obj_import_Other_4(import, import);
        qnl_Object_obj_import_Step_0(import, import);
    }
    // The picked file's text as the extension hands it over.
    void Pick(const std::string& text) {
        picked->reply = [text](RValue& result) { RValue_SetString(&result, text.c_str()); };
    }
    // The import's action and, two steps later, its alarm.
    void RunImport() {
        // The events run back to back without a game step between them, so the alarm's countdown
        // plays no part.
        qnl_Object_obj_import_Other_10(import, import);
        qnl_Object_obj_import_Alarm_0(import, import);
    }
    // Stands in for the platform's dialog answer: the event finds the map through the global
    // index, which is valid only during the call and is reset once the map is destroyed.
    void Answer(double id, double status) {
        // Each entry is a key, a number and a text, with a null text for numbers. The call is
        // variadic, so id and status must be doubles already; an int would not be converted.
        g_AsyncLoadMapIndex = CreateDsMap(2, "id", id, nullptr, "status", status, nullptr);
        qnl_Object_obj_import_Other_63(import, import);
        DsMapDestroy(g_AsyncLoadMapIndex);
        g_AsyncLoadMapIndex = -1;
    }
    // Only the first argument, the shown text, is kept; a call without arguments gives an empty
    // text instead of reading past the end.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& call : messages->calls) out.push_back(call.empty() ? "" : call[0]);
        return out;
    }

    BuiltinDouble* picked = nullptr;
    // The numeric stub serves more than opening: export and import also poll it for their status,
    // so its reply means different things in different events.
    BuiltinDouble* opened = nullptr;
    BuiltinDouble* messages = nullptr;
    BuiltinDouble* questions = nullptr;
    CInstance* hud = nullptr;
    CInstance* import = nullptr;
};

// The Skorvania key under Other is the mark an import looks for; without it a file is refused.
const char kOwnSave[] = "[Other]\nSkorvania=1\n[Save]\nScore=3\n";

}  // namespace

TEST_F(SaveImportTest, ButtonsLeaveWhereThereIsNoStorageExtension) {
    // With the extension reporting no support the create event destroys
    // both buttons on this platform (not Android).
    CInstance* exporter = Create(17);
    ASSERT_NE(exporter, nullptr);
    EXPECT_TRUE(exporter->i_marked);
    // Marked during set-up, yet still usable: the other tests go on calling its events directly,
    // and those do not depend on the mark.
    EXPECT_TRUE(import->i_marked);
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), -1);
}

TEST_F(SaveImportTest, TheActionAsksTheExtensionToOpenAFile) {
    // With this word the alarm ends the import quietly, so the one recorded call comes from the
    // action itself.
    Pick("canceled");
    RunImport();
    ASSERT_EQ(opened->calls.size(), 1u);
    EXPECT_EQ(opened->calls[0], (std::vector<std::string>{"0"}));  // is_spanish only, off Android
    EXPECT_TRUE(messages->calls.empty());
    EXPECT_TRUE(questions->calls.empty());
}

TEST_F(SaveImportTest, AHiddenButtonDoesNothing) {
    SetReal(InstanceSlot(hud, IV_control_menu), 0);
    // The step has to run again after the flag changes, since it passes the hud's state on to the
    // button. The action then neither calls the extension nor arms alarm 0, which stays below 0.
    qnl_Object_obj_import_Step_0(import, import);
    qnl_Object_obj_import_Other_10(import, import);
    EXPECT_TRUE(opened->calls.empty());
    UValue alarm;
    GetBuiltin(import, BV_alarm, &alarm, 0);
    EXPECT_LT(Real(&alarm), 0);
}

TEST_F(SaveImportTest, AFileWithoutTheMarkIsRefusedAndChangesNothing) {
    PutSave(kOwnSave);
    const std::string before = SaveBytes();
    // The text decodes to proper ini with a score, so it is the absent mark alone that leads to
    // the refusal.
    Pick(Base64Of("[Save]\nScore=40\n"));
    RunImport();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The file is not a valid save file for this game! No changes made."}));
    EXPECT_TRUE(questions->calls.empty());
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), -1);
    EXPECT_EQ(SaveBytes(), before);
}

namespace {

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct QuestionCase {
    const char* name;
    const char* ini;
    const char* shownScore;
};

class ImportQuestionTest : public SaveImportTest, public ::testing::WithParamInterface<QuestionCase> {};

}  // namespace

// The score in the question is rounded and held between 0 and 1000000: 2500000 shows as 1000000,
// -5 as 0 and 9.5 as 10. A missing score or one that is no number shows as 0, and quoted values
// are read like plain ones.
TEST_P(ImportQuestionTest, TheQuestionShowsTheClampedBestScore) {
    Pick(Base64Of(GetParam().ini));
    RunImport();
    ASSERT_EQ(questions->calls.size(), 1u);
    EXPECT_EQ(questions->calls[0][0], std::string("The save file you selected has a highscore of ") +
                                          GetParam().shownScore +
                                          ". Importing this save file will overwrite your current one. Do you want "
                                          "to import it?");
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), 7);
    EXPECT_TRUE(messages->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Scores, ImportQuestionTest,
    ::testing::Values(QuestionCase{"InRange", "[Other]\nSkorvania=1\n[Save]\nScore=25\n", "25"},
                      QuestionCase{"AboveTheBound", "[Other]\nSkorvania=1\n[Save]\nScore=2500000\n", "1000000"},
                      QuestionCase{"Negative", "[Other]\nSkorvania=1\n[Save]\nScore=-5\n", "0"},
                      QuestionCase{"Missing", "[Other]\nSkorvania=1\n", "0"},
                      QuestionCase{"NotANumber", "[Other]\nSkorvania=1\n[Save]\nScore=nan\n", "0"},
                      QuestionCase{"Rounded", "[Other]\nSkorvania=\"1\"\n[Save]\nScore=\"9.5\"\n", "10"}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// Instead of a file's text the extension may hand over a status word. The alarm checks for these
// before treating the text as a save, so none of them reaches the question or the complaint about
// an invalid file.
TEST_F(SaveImportTest, StatusWordsSayWhatWentWrongOrNothing) {
    CInstance* exporter = Place(17);
    qnl_Object_obj_export_Other_4(exporter, exporter);
    const struct {
        const char* word;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty", {}},
        {"canceled", {}},
        {"error", {"The file could not be loaded."}},
        {"noSAF",
         {"The export/import feature is not supported on your device.##Your device doesn't have the Storage Access "
          "Framework."}},
    };
    for (const auto& c : cases) {
        // Calls pile up across the cases, so the record is emptied before each one.
        messages->calls.clear();
        Pick(c.word);
        RunImport();
        EXPECT_EQ(Messages(), c.messages) << c.word;
        EXPECT_TRUE(questions->calls.empty()) << c.word;
        EXPECT_EQ(Text(InstanceSlot(import, IV_result)), c.word);
    }
}

TEST_F(SaveImportTest, YesReplacesTheSaveFileByteForByteAndRestarts) {
    PutSave("[Other]\nSkorvania=1\n[Save]\nScore=3\nPlays=2\n");
    // The score is above the limit on purpose: the file must keep 2500000 as it was, since the
    // limit applies when the game reads the value, not when the import writes it.
    const std::string imported = Base64Of("[Other]\nSkorvania=1\n[Save]\nScore=2500000\nPlays=9\nLang=1\n");
    Pick(imported);
    RunImport();
    ASSERT_EQ(Real(InstanceSlot(import, IV_dlgImport)), 7);

    // An answer to another dialog is ignored.
    Answer(8, 1);
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), 7);
    EXPECT_NE(g_PendingRoomCode, ROOM_RESTARTGAME);

    Answer(7, 1);
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), -1);
    EXPECT_EQ(SaveBytes(), imported);
    EXPECT_EQ(Text(InstanceSlot(import, IV_result)), "");
    // The restart is only requested through this code; no room change happens in the test, so the
    // hud's game start event is called by hand below.
    EXPECT_EQ(g_PendingRoomCode, ROOM_RESTARTGAME);

    // The restarted game reads the imported file at its game start, within
    // the bounds of its settings.
    qnl_Object_obj_hud_Other_2(hud, hud);
    EXPECT_EQ(Real(GlobalSlot(GV_highscore)), 1000000);
    EXPECT_EQ(Real(GlobalSlot(GV_game_round)), 9);
    EXPECT_EQ(Real(GlobalSlot(GV_is_spanish)), 1);
}

TEST_F(SaveImportTest, NoLeavesTheSaveFileAlone) {
    PutSave(kOwnSave);
    const std::string before = SaveBytes();
    Pick(Base64Of("[Other]\nSkorvania=1\n[Save]\nScore=30\n"));
    RunImport();
    // Status 0 is the no: it closes the question just as a yes does, but neither writes the file
    // nor asks for a restart.
    Answer(7, 0);
    EXPECT_EQ(Real(InstanceSlot(import, IV_dlgImport)), -1);
    EXPECT_EQ(SaveBytes(), before);
    EXPECT_NE(g_PendingRoomCode, ROOM_RESTARTGAME);
}

TEST_F(SaveImportTest, ExportHandsTheSaveTextBase64EncodedWithItsName) {
    PutSave(kOwnSave);
    SetReal(GlobalSlot(GV_highscore), 12);
    CInstance* exporter = Create(17);
    qnl_Object_obj_export_Other_4(exporter, exporter);
    qnl_Object_obj_export_Step_0(exporter, exporter);
    qnl_Object_obj_export_Other_10(exporter, exporter);
    ASSERT_EQ(opened->calls.size(), 1u);
    // The save file is itself one line of Base64, and the export encodes that line once more,
    // hence the double encoding. The highscore is added to the suggested name because it is not
    // negative.
    EXPECT_EQ(opened->calls[0],
              (std::vector<std::string>{Base64Of(Base64Of(kOwnSave)), "Skorvania Save File (Highscore 12)", "0"}));
    // The extension reports a finished export (status 0): its message is shown.
    picked->reply = [](RValue& result) { RValue_SetString(&result, "Saved."); };
    qnl_Object_obj_export_Alarm_0(exporter, exporter);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Saved."}));
}

// With no file the first argument is empty, and a highscore of -1 leaves the score out of the
// name.
TEST_F(SaveImportTest, ExportWithoutASaveFileSendsTheEmptyText) {
    SetReal(GlobalSlot(GV_highscore), -1);
    CInstance* exporter = Create(17);
    qnl_Object_obj_export_Other_4(exporter, exporter);
    qnl_Object_obj_export_Step_0(exporter, exporter);
    qnl_Object_obj_export_Other_10(exporter, exporter);
    ASSERT_EQ(opened->calls.size(), 1u);
    EXPECT_EQ(opened->calls[0], (std::vector<std::string>{"", "Skorvania Save File", "0"}));
    // Still running (-1): asked again two steps later.
    opened->reply = [](RValue& result) { result = RValue_Real(-1); };
    qnl_Object_obj_export_Alarm_0(exporter, exporter);
    UValue alarm;
    GetBuiltin(exporter, BV_alarm, &alarm, 0);
    EXPECT_EQ(Real(&alarm), 2);
    EXPECT_TRUE(messages->calls.empty());
}

// The status and the picked text come from different places, the numeric stub and the result slot,
// so the slot is filled directly here. While the status is -1 the alarm sets itself to 2 again and
// leaves the file alone; at 1 it writes the slot's text, not the number, and asks for the restart.
TEST_F(SaveImportTest, TheImportReadyAlarmWritesThePickedTextNotItsStatus) {
    PutSave(kOwnSave);
    const std::string imported = Base64Of("[Other]\nSkorvania=1\n[Save]\nScore=8\n");
    SetString(InstanceSlot(import, IV_result), imported.c_str());
    opened->reply = [](RValue& result) { result = RValue_Real(-1); };
    qnl_Object_obj_import_Alarm_1(import, import);
    EXPECT_EQ(Var(import, BV_alarm, 1), 2) << "not ready: asked again";
    EXPECT_NE(SaveBytes(), imported);
    opened->reply = [](RValue& result) { result = RValue_Real(1); };
    qnl_Object_obj_import_Alarm_1(import, import);
    EXPECT_EQ(SaveBytes(), imported);
    EXPECT_EQ(g_PendingRoomCode, ROOM_RESTARTGAME);
}
