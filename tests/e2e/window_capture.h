// Runs the runner program windowed on a virtual display under the window
// capture helper, which photographs the runner's window from the X server
// (what a player sees, not the program's back buffer) when the game writes a
// chosen line, and then lets the game end by creating the file "done" in its
// save area. Games written for it end themselves once that file exists.
#pragma once
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace window_capture {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // 0xRRGGBB of the pixel.
    uint32_t rgb(int x, int y) const {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
    }
};

// Reads any PNG as 8-bit RGBA.
inline bool ReadPng(const std::string& path, Image* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The game's save area when HOME is `home` (the runner outside a bundle is
// named "runner").
inline std::string SaveArea(const std::string& home) { return home + "/Library/Application Support/runner"; }

// Bytecode that ends the game once the capture helper has created "done".
inline std::string EndWhenDone() {
    return "push.s \"done\"\nconv.s.v\ncall.i file_exists(argc=1)\nconv.v.b\nbf not_done\n"
           "call.i game_end(argc=0)\npopz.v\nnot_done:\n";
}

// Bytecode that writes `text` as a debug line when self.n equals `frame`.
inline std::string SayAtFrame(int frame, const std::string& text) {
    const std::string label = "not_frame_" + std::to_string(frame);
    return "push.v self.n\npush.i " + std::to_string(frame) + "\ncmp.i.v eq\nbf " + label + "\npush.s \"" + text +
           "\"\nconv.s.v\ncall.i show_debug_message(argc=1)\npopz.v\n" + label + ":\n";
}

struct Shot {
    std::string line;  // the debug line that triggers it
    std::string file;  // where the PNG goes
};

struct Run {
    int status = -1;
    std::string out, err;
};

inline bool HaveVirtualDisplay() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0;
}

// Runs `game` with `dir` as the working folder and HOME, on a 1024 x 768
// display of 24-bit colour. A game of a few seconds can take minutes when
// every test runs at once (each frame waits on a shared X server and a
// software renderer): the run may take most of the test's own time limit.
inline Run RunWithShots(const std::string& dir, const std::string& game, const std::vector<Shot>& shots,
                        const std::string& extraArgs = "") {
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    std::string command = "cd '" + dir + "' && HOME='" + dir +
                          "' ASAN_OPTIONS=detect_leaks=0 timeout 240 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 1024x768x24' '" +
                          RUNNER_X_WINDOW_CAPTURE + "'";
    for (const Shot& s : shots) command += " --shot '" + s.line + "=" + s.file + "'";
    command += " --done '" + SaveArea(dir) + "/done' -- '" + runner + "' -game '" + game + "' " + extraArgs + " >'" +
               dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    Run run;
    run.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir + "/stdout.txt");
    run.err = Slurp(dir + "/stderr.txt");
    return run;
}

}  // namespace window_capture
