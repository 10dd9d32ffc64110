// The shell's small services: the file filter of the file panels, the device
// identifier, the in-window message box's layout, clicks and text cuts, and
// the request header text a game hands the HTTP client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device_id.h"
#include "platform/file_panels.h"
#include "platform/http_headers.h"
#include "platform/window_message.h"

namespace {

TEST(FileFilter, PatternsBecomeExtensions)
{
    struct Case {
        const char* filter;
        bool restricted;
        std::vector<std::string> extensions;
    } cases[] = {
        {"*.*", false, {}},
        {"*", false, {}},
        {".*", false, {}},
        {"*.png", true, {"png"}},
        {"Images|*.png;*.jpg", true, {"png", "jpg"}},
        // The trailing description adds nothing.
        {"Text|*.txt|All", true, {"txt"}},
        // In a filter of several parts "*.*" is an ordinary pattern.
        {"Images|*.png|All files|*.*", true, {"png", "*"}},
        // An empty filter is one empty part: one empty extension.
        {"", true, {""}},
        {"Odd|*.a;;*.b", true, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> extensions;
        EXPECT_EQ(ParseFileFilter(c.filter, &extensions), c.restricted) << c.filter;
        EXPECT_EQ(extensions, c.extensions) << c.filter;
    }
    const std::vector<std::string> images = {"png", "jpg"};
    EXPECT_TRUE(FileFilterAllows(images, "/tmp/a.PNG"));
    EXPECT_FALSE(FileFilterAllows(images, "/tmp/a.txt"));
    EXPECT_TRUE(FileFilterAllows({"*"}, "/tmp/anything"));
}

TEST(FileFilter, DirectoryTestWantsADirectory)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "runner-dirtest";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(DirectoryExists(dir.c_str()));
    EXPECT_FALSE(DirectoryExists((dir / "file").c_str()));
    EXPECT_FALSE(DirectoryExists((dir / "missing").c_str()));
    std::filesystem::remove_all(dir);
}

// A folder shaped like /sys/class/net with the interfaces given.
struct FakeInterface {
    const char* name;
    int index;
    const char* address;
    bool device;
    const char* assignType;
};

std::string MakeClassNet(const std::string& root, std::initializer_list<FakeInterface> interfaces)
{
    std::filesystem::remove_all(root);
    for (const FakeInterface& i : interfaces) {
        const std::filesystem::path base = std::filesystem::path(root) / i.name;
        std::filesystem::create_directories(base);
        if (i.device) std::filesystem::create_directories(base / "device");
        std::ofstream(base / "ifindex") << i.index << "\n";
        std::ofstream(base / "address") << i.address << "\n";
        std::ofstream(base / "addr_len") << "6\n";
        std::ofstream(base / "addr_assign_type") << i.assignType << "\n";
    }
    return root;
}

TEST(DeviceId, DigestOfTheLowestIndexedPermanentAddress)
{
    EXPECT_EQ(HardwareAddressText(reinterpret_cast<const unsigned char*>("\x00\x11\x22\x33\x44\x55")),
              "00:11:22:33:44:55");
    EXPECT_EQ(SHA1HexString("00:11:22:33:44:55"), "dc65c1338865eb1dd851d97295d29de90cfd4756");

    const std::string root = (std::filesystem::temp_directory_path() / "runner-classnet").string();
    MakeClassNet(root, {
                           {"lo", 1, "00:00:00:00:00:00", false, "0"},
                           {"docker0", 2, "02:42:aa:bb:cc:dd", false, "3"},
                           {"wlan0", 4, "66:77:88:99:aa:bb", true, "0"},
                           {"eth0", 3, "00:11:22:33:44:55", true, "0"},
                           {"usb0", 2, "12:34:56:78:9a:bc", true, "1"},  // a made-up address
                       });
    std::string text;
    ASSERT_TRUE(DeviceId_FindHardwareAddress(root.c_str(), &text));
    EXPECT_EQ(text, "00:11:22:33:44:55");
    EXPECT_EQ(DeviceId_Compute(root.c_str(), "/nonexistent"), "dc65c1338865eb1dd851d97295d29de90cfd4756");

    // No interface qualifies: the machine id is digested instead.
    MakeClassNet(root, {{"lo", 1, "00:00:00:00:00:00", false, "0"}});
    const std::string machineId = root + "/machine-id";
    std::ofstream(machineId) << "0123456789abcdef\n";
    EXPECT_EQ(DeviceId_Compute(root.c_str(), machineId.c_str()), "fe5567e8d769550852182cdf69d74bb16dff8e29");
    std::filesystem::remove_all(root);
}

TEST(MessageBox, OneMiddleButtonIsCentred)
{
    const MessageRect box = Message_WindowRect(800, 600);
    EXPECT_FLOAT_EQ(box.x, 200);
    EXPECT_FLOAT_EQ(box.y, 150);
    EXPECT_FLOAT_EQ(box.width, 400);
    EXPECT_FLOAT_EQ(box.height, 300);
    const std::string one[3] = {"", "OK", ""};
    MessageRect rects[3];
    int slots[3];
    ASSERT_EQ(Message_LayoutButtons(one, box, 0, 0, rects, slots), 1);
    EXPECT_EQ(slots[0], 1);
    // Spacing 100, width 400 - 200 = 200, centred on the box.
    EXPECT_FLOAT_EQ(rects[0].x + rects[0].width / 2, box.x + box.width / 2);
    EXPECT_FLOAT_EQ(rects[0].width, 200);
    EXPECT_FLOAT_EQ(rects[0].y, box.y + box.height - 20 - 20);

    const std::string three[3] = {"Yes", "No", "Cancel"};
    ASSERT_EQ(Message_LayoutButtons(three, box, 0, 0, rects, slots), 3);
    EXPECT_FLOAT_EQ(rects[2].x, box.x + 300 - 75 / 2);
    // Several buttons keep a width of their own (the one-button rule would
    // leave them none).
    EXPECT_FLOAT_EQ(rects[0].width, 75);
    // A button sprite gives the size.
    ASSERT_EQ(Message_LayoutButtons(three, box, 64, 32, rects, slots), 3);
    EXPECT_FLOAT_EQ(rects[0].width, 64);
    EXPECT_FLOAT_EQ(rects[0].height, 32);
}

// A press begun anywhere and released over a button clicks it.
TEST(MessageBox, PressReleasedOverAButtonClicksIt)
{
    const std::string two[3] = {"A", "", "B"};
    MessageRect rects[3];
    int slots[3];
    const int n = Message_LayoutButtons(two, Message_WindowRect(800, 600), 0, 0, rects, slots);
    ASSERT_EQ(n, 2);
    const float overX = rects[1].x + 1, overY = rects[1].y + 1;
    EXPECT_EQ(Message_ClickedButton(rects, slots, n, overX, overY, false), -1);
    EXPECT_EQ(Message_ClickedButton(rects, slots, n, 0, 0, true), -1);  // pressed outside
    EXPECT_EQ(Message_ClickedButton(rects, slots, n, overX, overY, true), -1);
    EXPECT_EQ(Message_ClickedButton(rects, slots, n, overX, overY, false), 2);
    // Moving over a button without a press does nothing.
    EXPECT_EQ(Message_ClickedButton(rects, slots, n, overX, overY, false), -1);
}

TEST(MessageBox, TextIsCutOnCharacterBoundaries)
{
    EXPECT_EQ(Message_CutText("abc", 2), "ab");
    EXPECT_EQ(Message_CutText("a\xC3\xA9" "b", 2), "a");          // é would be split
    EXPECT_EQ(Message_CutText("a\xC3\xA9" "b", 3), "a\xC3\xA9");
    EXPECT_EQ(Message_CutText("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
    EXPECT_EQ(Message_CutText(nullptr, 5), "");
}

TEST(HttpHeaderText, LinesThatCouldSmuggleHeadersAreDropped)
{
    const HttpHeaderList headers =
        HttpSplitRequestHeaders("X-One: 1\r\nBad: a: b\r\nNoSeparator\r\nX-Two: two words\r\nX-Evil: a\nInjected: b\r\n"
                                "Bad Name: x\r\n");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>("X-One", "1")));
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>("X-Two", "two words")));
    // Without "\r\n" the text is one line.
    EXPECT_EQ(HttpSplitRequestHeaders("A: b").size(), 1u);
    EXPECT_TRUE(HttpSplitRequestHeaders(nullptr).empty());

    std::string text;
    EXPECT_TRUE(HttpTakeResponseHeaderLine("HTTP/1.1 200 OK\r\n", 17, &text));
    EXPECT_FALSE(HttpTakeResponseHeaderLine("Content-Type:  text/plain \r\n", 28, &text));
    EXPECT_FALSE(HttpTakeResponseHeaderLine("X-Nul: a\0b\r\n", 12, &text));
    EXPECT_EQ(text, "Content-Type: text/plain\r\n");
}

}  // namespace
