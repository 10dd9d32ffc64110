// The development download: a program without a game file of its own fetches
// its game as "GameAssetsMac.zip" from the development machine that the user
// defaults name ("host_ip_address_preference", "host_port_preference"; the
// loopback address and "51268" when unset), into "game/GameAssetsMac.zip" of
// the save area, and shows its panel meanwhile, whose buttons exit the
// program or open the download settings. The engine state machine drives it
// through the links filled here.
#pragma once
#include <cstdint>
#include <string>

struct EngineDownloadLinks;

constexpr const char* kHostPreference = "host_ip_address_preference";
constexpr const char* kPortPreference = "host_port_preference";
constexpr const char* kDefaultDevelopmentHost = "127.0.0.1";
constexpr const char* kDefaultDevelopmentPort = "51268";

// The settings window, a desktop panel by default; unset entries show
// nothing.
struct DownloadSettingsLinks {
    // Shows host and port for editing; the answer goes to
    // DevelopmentDownload_ApplySettings.
    void (*show)(const char* host, const char* port);
    void (*close)();
};
extern DownloadSettingsLinks g_DownloadSettingsLinks;

// Fills the state machine's download links and the settings window's links
// (the program's start-up).
void DevelopmentDownload_Link(EngineDownloadLinks& links);

// "http://<host>:<port>/GameAssetsMac.zip"; a host that is an IPv6 address
// is put in brackets.
std::string DevelopmentDownload_Url(const std::string& host, const std::string& port);
// Where the package goes: the save area followed by "game/GameAssetsMac.zip".
std::string DevelopmentDownload_Destination();
// The panel's message while the package arrives.
std::string DevelopmentDownload_ProgressText(int64_t received, int64_t contentLength);
// The settings window's answer: both stored, and the download starts again
// with them.
void DevelopmentDownload_ApplySettings(const char* host, const char* port);
