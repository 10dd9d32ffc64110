// The panel the program shows in its window while it downloads its game from
// a development machine: a label naming the machine ("<host> port <port>"),
// a message ("Connecting...", the progress, or what went wrong), a progress
// bar and two buttons, Exit and Change Settings. The engine draws it with the
// program's own debug font; nothing of a game is needed.
#pragma once
#include <string>
#include <vector>

struct DownloadPanelRect {
    float x, y, width, height;
    bool Contains(float px, float py) const { return x <= px && px < x + width && y <= py && py < y + height; }
};

// Where everything goes in a window of the size.
struct DownloadPanelLayout {
    DownloadPanelRect box, label, message, bar, exitButton, settingsButton;
};
DownloadPanelLayout DownloadPanel_Layout(int width, int height);

constexpr const char* kDownloadPanelExit = "Exit";
constexpr const char* kDownloadPanelSettings = "Change Settings";
// Message lines shown at most; a longer message ends with "...".
constexpr int kDownloadPanelMessageLines = 3;

// The width of a line of text in the debug font.
int DownloadPanel_TextWidth(const std::string& text);
// The text in lines no wider than width, broken at spaces (a word wider than
// the width alone is broken where it must), at most maxLines of them.
std::vector<std::string> DownloadPanel_WrapText(const std::string& text, int width, int maxLines);

void DownloadPanel_Show();
// Hides the panel and lets go of what it drew with (its texture).
void DownloadPanel_Hide();
bool DownloadPanel_IsShown();
void DownloadPanel_SetLabel(const std::string& label);
void DownloadPanel_SetMessage(const std::string& message);
// The bar's filled part, 0 to 1.
void DownloadPanel_SetProgress(double fraction);
const std::string& DownloadPanel_Label();
const std::string& DownloadPanel_Message();
double DownloadPanel_Progress();

enum class DownloadPanelAction { None, Exit, ChangeSettings };
// One pass over the buttons with the mouse at (x, y), whether a button went
// down and whether one went up since the last pass: the button clicked (a
// press that began over it and was let go over it), if any.
DownloadPanelAction DownloadPanel_Click(const DownloadPanelLayout& layout, float x, float y, bool pressed,
                                        bool released);

// Draws the panel over a view of the size into the current context, the
// button under the mouse lit (pressed while down).
void DownloadPanel_Draw(int width, int height, float mouseX, float mouseY, bool mouseDown);

// One pass of the shown panel in the window: the clicks since the last pass
// (taken from the view's mouse), then the panel drawn into the window's
// frame and shown. Logs "Download panel: <message>" once a new message has
// been on the screen.
DownloadPanelAction DownloadPanel_Step();

// Back to a hidden, empty panel (tests).
void DownloadPanel_Reset();
