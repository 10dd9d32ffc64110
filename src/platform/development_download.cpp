/*
 * Fetches the game package over HTTP from a configured development machine and shows the progress
 * in a panel. The engine calls in through the links that DevelopmentDownload_Link fills: Start
 * reads the stored host and port and begins the transfer, Poll turns the HTTP client's news into
 * panel text and a result, and Finish takes the panels away. New settings arrive through
 * DevelopmentDownload_ApplySettings, which stores them before it asks the engine to restart, as
 * Start reads the stored values. The progress itself is kept by the HTTP client, not here.
 */
#include "platform/development_download.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/console.h"
#include "platform/download_panel.h"
#include "platform/engine_state.h"
#include "platform/gtk_panels.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

DownloadSettingsLinks g_DownloadSettingsLinks{};

namespace {

constexpr const char* kPackage = "GameAssetsMac.zip";

// A setting as it is used: without blanks around it.
std::string Trimmed(const std::string& text) {
    // Codes below 33 are the space and control characters. The casts keep UTF-8 bytes, negative
    // where char is signed, from counting as blanks.
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
    return text.substr(begin, end - begin);
}

std::string Preference(const char* key) {
    std::string value;
    UserDefaults_Read(key, &value);
    return Trimmed(value);
}

void ShowSettings() {
    if (g_DownloadSettingsLinks.show != nullptr) {
        g_DownloadSettingsLinks.show(Preference(kHostPreference).c_str(), Preference(kPortPreference).c_str());
    }
}

// True when a transfer was begun, false when a setting was missing. Defaults filled in here are
// not used at once: the settings window shows them first, and a later Start picks them up.
bool Start() {
    // Old and new transfers share one destination file, so the old one is cancelled first.
    HttpClient_CancelDownload();
    const std::string host = Preference(kHostPreference);
    const std::string port = Preference(kPortPreference);
    if (host.empty() || port.empty()) {
        // What the user did set is kept; only what is missing gets its default.
        if (host.empty()) UserDefaults_Write(kHostPreference, kDefaultDevelopmentHost);
        if (port.empty()) UserDefaults_Write(kPortPreference, kDefaultDevelopmentPort);
        DebugConsole->Output("No development machine was set: %s\n", UserDefaults_Path().c_str());
        ShowSettings();
        return false;
    }
    DownloadPanel_Show();
    DownloadPanel_SetLabel(host + " port " + port);
    DownloadPanel_SetMessage("Connecting...");
    DownloadPanel_SetProgress(0.0);
    mkdir((std::string(GetSaveAreaDirectory()) + "game").c_str(), 0755);
    const std::string url = DevelopmentDownload_Url(host, port);
    DebugConsole->Output("Downloading %s\n", url.c_str());
    HttpClient_Download(url.c_str(), DevelopmentDownload_Destination().c_str());
    return true;
}

// Answers -1 for failed or stopped, 1 for complete and 0 for still running. The ended tests come
// before the running test, so that a finished transfer is not taken for one stopped from outside.
int Poll() {
    const HttpDownloadNews news = HttpClient_DownloadNews();
    if (news.ended && news.failed) {
        DownloadPanel_SetMessage(news.error);
        return -1;
    }
    if (news.ended) {
        DownloadPanel_SetProgress(1.0);
        return 1;
    }
    if (!news.running) {
        // Stopped from outside: tried again like a failure.
        DownloadPanel_SetMessage("The download was stopped");
        return -1;
    }
    if (news.received > 0) {
        DownloadPanel_SetMessage(DevelopmentDownload_ProgressText(news.received, news.contentLength));
        // Without a known length the bar stays where it is and just the byte count moves; the test
        // also prevents a division by zero. 512 of 2048 bytes gives 0.25.
        if (news.contentLength > 0) {
            DownloadPanel_SetProgress(static_cast<double>(news.received) / static_cast<double>(news.contentLength));
        }
    }
    return 0;
}

void SetMessage(const char* text) { DownloadPanel_SetMessage(text != nullptr ? text : ""); }

void Finish() {
    DownloadPanel_Hide();
    if (g_DownloadSettingsLinks.close != nullptr) g_DownloadSettingsLinks.close();
}

void PanelStep() {
    switch (DownloadPanel_Step()) {
        case DownloadPanelAction::Exit:
            DebugConsole->Output("Exit pressed in the download panel\n");
            HttpClient_CancelDownload();
            Engine_RequestQuit();
            break;
        case DownloadPanelAction::ChangeSettings:
            ShowSettings();
            break;
        case DownloadPanelAction::None:
            break;
    }
}

void ShowDesktopSettings(const char* host, const char* port) {
    // Without a desktop panel the console names the settings file instead.
    if (!GtkPanels_ShowDownloadSettings(host, port, DevelopmentDownload_ApplySettings)) {
        DebugConsole->Output("The download settings are kept in %s\n", UserDefaults_Path().c_str());
    }
}

}  // namespace

void DevelopmentDownload_Link(EngineDownloadLinks& links) {
    links.start = Start;
    links.poll = Poll;
    links.cancel = HttpClient_CancelDownload;
    links.setMessage = SetMessage;
    links.finish = Finish;
    links.panelStep = PanelStep;
    g_DownloadSettingsLinks.show = ShowDesktopSettings;
    g_DownloadSettingsLinks.close = GtkPanels_CloseDownloadSettings;
}

std::string DevelopmentDownload_Url(const std::string& host, const std::string& port) {
    // An IPv6 host has colons of its own, so brackets set it off from the port; one that already
    // starts with a bracket is kept. Finding a colon proves the host is not empty, which front()
    // requires.
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + port + "/" + kPackage;
}

std::string DevelopmentDownload_Destination() {
    return std::string(GetSaveAreaDirectory()) + "game/" + kPackage;
}

std::string DevelopmentDownload_ProgressText(int64_t received, int64_t contentLength) {
    // Holds the longest case: 23 fixed characters, two numbers of at most 20 each and the
    // terminator make 64.
    char text[96];
    if (contentLength > 0) {
        snprintf(text, sizeof text, "Downloading: %" PRId64 " of %" PRId64 " bytes", received, contentLength);
    } else {
        snprintf(text, sizeof text, "Downloading: %" PRId64 " bytes", received);
    }
    return text;
}

void DevelopmentDownload_ApplySettings(const char* host, const char* port) {
    const std::string h = Trimmed(host != nullptr ? host : "");
    const std::string p = Trimmed(port != nullptr ? port : "");
    DebugConsole->Output("Download settings: %s port %s\n", h.c_str(), p.c_str());
    const bool stored = UserDefaults_Write(kHostPreference, h.c_str()) && UserDefaults_Write(kPortPreference, p.c_str());
    if (!stored) DownloadPanel_SetMessage("The settings could not be stored");
    // Only while the program still looks for its game.
    if (g_Engine.state <= kStateDownloadFailed) Engine_RestartDownload();
}
