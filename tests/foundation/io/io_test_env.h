// A throw-away world for file tests: HOME in a temporary directory (so the
// save area is too) and a game bundle whose Resources directory is the game
// file directory and the working directory.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/memory_manager.h"
#include "platform/bundle.h"
#include "platform/paths.h"

class IoTestEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/runner-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        if (const char* h = getenv("HOME")) oldHome = h, hadHome = true;
        home = root + "/home";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
        game = root + "/Games/Test Game.app/Contents/Resources/";
        std::filesystem::create_directories(game);
        Shell_SetGameFilePath((game + "game.ios").c_str());
        SetWorkingDirectory(game.c_str());
        save = GetSaveAreaDirectory();
    }

    void TearDown() override
    {
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (hadHome) setenv("HOME", oldHome.c_str(), 1);
        else unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static void Put(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string Get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::string root, home, game, save, oldHome;
    bool hadHome = false;
};

// Frees a memory-manager block when it goes out of scope.
struct MMBlock {
    explicit MMBlock(void* p) : ptr(p) {}
    ~MMBlock() { MM_FREE(ptr); }
    MMBlock(const MMBlock&) = delete;
    MMBlock& operator=(const MMBlock&) = delete;
    const char* text() const { return static_cast<const char*>(ptr); }
    void* ptr;
};
