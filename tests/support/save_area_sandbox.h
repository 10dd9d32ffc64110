// A game placed in a temporary directory for the length of a test: HOME,
// the game file's path and the working directory point into it, so the save
// area and the bundle are its own. Restores HOME and removes it all after.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"

class SaveAreaSandbox {
public:
    SaveAreaSandbox() {
        char pattern[] = "/tmp/runner-save-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        m_dir = pattern;
        if (const char* h = getenv("HOME")) m_oldHome = h;
        std::filesystem::create_directories(m_dir + "/home");
        setenv("HOME", (m_dir + "/home").c_str(), 1);
        m_game = m_dir + "/Games/Test Game.app/Contents/Resources/";
        std::filesystem::create_directories(m_game);
        Shell_SetGameFilePath((m_game + "game.ios").c_str());
        SetWorkingDirectory(m_game.c_str());
        m_save = GetSaveAreaDirectory();
        std::filesystem::create_directories(m_save);
    }
    ~SaveAreaSandbox() {
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (!m_oldHome.empty()) setenv("HOME", m_oldHome.c_str(), 1);
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    SaveAreaSandbox(const SaveAreaSandbox&) = delete;
    SaveAreaSandbox& operator=(const SaveAreaSandbox&) = delete;

    // Writes a file of the save area (folders made as needed).
    void Put(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = std::filesystem::path(m_save) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    const std::string& save() const { return m_save; }
    const std::string& game() const { return m_game; }

private:
    std::string m_dir, m_oldHome, m_game, m_save;
};
