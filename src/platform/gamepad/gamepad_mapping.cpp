/*
 * Reads controller mappings in SDL's text form into a linked list and finds or prints them again.
 * Text from the program, a file or the environment is cut into lines by CreateFromFileAsString,
 * and CreateFromString turns each line into an entry at the head of the list. Lines for linux, or
 * without a platform, are also passed on to a receiver. Until one is set with
 * Gamepad_SetMappingForward, they wait in a queue.
 */
#include "platform/gamepad/gamepad_mapping.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/memory_stream.h"

// A name's position is also its index in an entry's controls array, so parser and printer both
// depend on this order.
const char* const GamepadControlNames[kGamepadControlCount] = {
    "a",      "b",         "x",          "y",    "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start",     "leftstick", "rightstick", "dpup",   "dpdown",
    "dpleft", "dpright",   "leftx",      "lefty", "rightx",      "righty",        "back"};

// Newest entry first. A search from the head therefore finds a later mapping before an earlier one
// with the same GUID.
SGamepadMapping* SGamepadMapping::s_pGPDatabaseEntries = nullptr;

namespace {

// The mapping text held in the program. It holds only values the parser
// reads: a half-axis value ("+a1", "-a0") has no form in this database, so
// such a field would be refused, with an error line at every start-up, and
// leave its control unmapped all the same. The Zero's d-pad (half axes 0
// and 1) therefore stays unmapped here; a linux or platform-less mapping
// with half axes still reaches the gamepad back end whole.
const char kBuiltinMappings[] =
    "# Windows - DINPUT\n"
    "# OS X\n"
    "03000000022000000090000001000000,8Bitdo NES30 Pro,a:b1,b:b0,back:b10,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,leftshoulder:b6,leftstick:b13,lefttrigger:b8,leftx:a0,lefty:a1,rightshoulder:b7,rightstick:b14,"
    "righttrigger:b9,rightx:a2,righty:a3,start:b11,x:b4,y:b3,platform:Mac OS X,\n"
    "03000000a00500003232000008010000,8Bitdo Zero GamePad,a:b0,b:b1,back:b10,"
    "leftshoulder:b6,rightshoulder:b7,start:b11,x:b3,y:b4,platform:Mac OS X,\n";

void (*s_forward)(const char*) = nullptr;
// Lines that came before a receiver was set, in order of arrival.
std::vector<std::string> s_pendingForward;

// Allocated with malloc, so the mapping's destructor has to use free and not delete.
char* CopyText(const char* begin, size_t length) {
    char* text = static_cast<char*>(malloc(length + 1));
    memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

// Decimal with leading white space and a sign, up to the first non-digit;
// values beyond 32 bits stop at the nearest limit.
int32_t ReadNumber(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Stops one above INT32_MAX so that -2147483648 can still be reached, and so that a long
        // row of digits cannot overflow the 64-bit value.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Any other text, including "Windows", gives 0. The value -1 stands for a line without a platform
// field and never comes from here.
int32_t PlatformFromText(const char* value) {
    if (strcasecmp(value, "mac os x") == 0) return 1;
    if (strcasecmp(value, "linux") == 0) return kGamepadPlatformLinux;
    return 0;
}

// An unknown name gives -1, and the parser skips that field without a message.
int ControlIndex(const char* key) {
    for (int i = 0; i < kGamepadControlCount; ++i) {
        if (strcasecmp(key, GamepadControlNames[i]) == 0) return i;
    }
    return -1;
}

// The queue holds copies, because the caller's line may be gone by the time a receiver is set.
void Forward(const char* line) {
    if (s_forward != nullptr) {
        s_forward(line);
    } else {
        s_pendingForward.emplace_back(line);
    }
}

}  // namespace

// Sets kind to 1 for an axis, 2 for a button and 3 for a hat, judged by the first letter, which
// must be lower case. "b13" gives button 13. A refused value returns false before anything in the
// entry is changed.
bool SGamepadEntry::FromString(SGamepadEntry* entry, const char* value) {
    switch (value[0]) {
        case 'h':
            // One hat digit, a separator, then the mask: "h0.4". Anything
            // shorter has no mask to read.
            if (strlen(value) < 4 || value[1] < '0' || value[1] > '9' || (value[2] >= '0' && value[2] <= '9')) {
                return false;
            }
            entry->kind = 3;
            entry->index = value[1] - '0';
            // The mask starts after the letter, the digit and the separator: "h0.4" gives hat 0
            // with mask 4.
            entry->hatMask = ReadNumber(value + 3);
            return true;
        case 'b':
            entry->kind = 2;
            entry->index = ReadNumber(value + 1);
            entry->hatMask = -1;
            return true;
        case 'a':
            entry->kind = 1;
            entry->index = ReadNumber(value + 1);
            entry->hatMask = -1;
            return true;
        default:
            return false;
    }
}

// Both texts are copied, since CreateFromString passes pointers into a buffer that ends with the
// call.
SGamepadMapping::SGamepadMapping(const char* guidText, const char* nameText)
    : guid(CopyText(guidText, strlen(guidText))), name(CopyText(nameText, strlen(nameText))) {}

SGamepadMapping::~SGamepadMapping() {
    free(guid);
    free(name);
}

// Expects "guid,name,key:value,...". Null is returned only when the first two commas are missing.
// From then on the list owns the entry, and ClearAll deletes it.
SGamepadMapping* SGamepadMapping::CreateFromString(const char* line) {
    if (line == nullptr) return nullptr;
    std::string copy(line);
    const size_t first = copy.find(',');
    if (first == std::string::npos) return nullptr;
    const size_t second = copy.find(',', first + 1);
    if (second == std::string::npos) return nullptr;
    // Zeros written over the commas split the buffer in place, so each piece can be read as C text
    // without another copy.
    copy[first] = '\0';
    copy[second] = '\0';
    auto* entry = new SGamepadMapping(copy.c_str(), copy.c_str() + first + 1);
    // The entry joins the list before its fields are read, so a field that fails later does not
    // take it out again.
    entry->next = s_pGPDatabaseEntries;
    s_pGPDatabaseEntries = entry;

    size_t start = second + 1;
    while (start <= copy.size()) {
        size_t end = copy.find(',', start);
        if (end == std::string::npos) end = copy.size();
        if (end < copy.size()) copy[end] = '\0';
        char* field = &copy[start];
        char* colon = strchr(field, ':');
        // A field without a colon ends the reading. This is also the usual end: after a trailing
        // comma, start equals the size and the field is empty.
        if (colon == nullptr) break;
        *colon = '\0';
        const char* key = field;
        const char* value = colon + 1;
        if (strcasecmp(key, "platform") == 0) {
            entry->platform = PlatformFromText(value);
        } else if (value[0] != '\0') {
            const int control = ControlIndex(key);
            if (control >= 0) {
                // Works on a copy, so a refused value leaves what the control held before.
                SGamepadEntry parsed = entry->controls[control];
                if (SGamepadEntry::FromString(&parsed, value)) {
                    entry->controls[control] = parsed;
                } else {
                    ErrorConsole->Output("Unable to parse gamepad mapping value - %s\n", value);
                }
            }
        }
        start = end + 1;
    }
    // Passes the caller's line and not the buffer, whose commas are zeros by now. The receiver
    // gets the whole line, including values refused here.
    if (entry->platform == -1 || entry->platform == kGamepadPlatformLinux) Forward(line);
    return entry;
}

// Returns the number of lines that became mappings. Lines starting with "#" are skipped, and a
// line that fails is reported without stopping the rest.
int SGamepadMapping::CreateFromFileAsString(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    int count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        // The line as C text: a zero byte ends it early.
        const std::string line(text.c_str() + pos, strnlen(text.c_str() + pos, end - pos));
        if (!line.empty() && line[0] != '#') {
            if (CreateFromString(line.c_str()) != nullptr) {
                ++count;
            } else {
                ErrorConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
            }
        }
        // Skips a whole run of line ends, so "\r\n" and blank lines yield no empty lines in
        // between.
        pos = text.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) break;
    }
    return count;
}

int SGamepadMapping::CreateFromFile(const char* fileName) {
    if (fileName == nullptr) return 0;
    CStream stream;
    stream.LoadFromFile(fileName, 0);
    if (stream.GetSize() <= 0) return 0;
    return CreateFromFileAsString(static_cast<const uint8_t*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

SGamepadMapping* SGamepadMapping::FindFromGUID(const uint8_t guidBytes[16]) {
    char text[33];
    // Each byte becomes two lower-case hex digits, 0x03 giving "03". The size of 3 leaves room for
    // the terminator, which the next byte overwrites, so 16 bytes fill 32 characters plus the
    // final zero.
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", guidBytes[i]);
    for (SGamepadMapping* e = s_pGPDatabaseEntries; e != nullptr; e = e->next) {
        // The platform has to match too: the same GUID listed for another platform is passed over.
        if (e->platform == kGamepadLookupPlatform && strcasecmp(e->guid, text) == 0) return e;
    }
    return nullptr;
}

void SGamepadMapping::ClearAll() {
    while (s_pGPDatabaseEntries != nullptr) {
        // The link is read before the delete, which would take it away. Pointers from FindFromGUID
        // are invalid after this call.
        SGamepadMapping* next = s_pGPDatabaseEntries->next;
        delete s_pGPDatabaseEntries;
        s_pGPDatabaseEntries = next;
    }
    s_pendingForward.clear();
}

std::string Gamepad_PrintMappings() {
    std::string out;
    char number[48];
    for (const SGamepadMapping* e = SGamepadMapping::s_pGPDatabaseEntries; e != nullptr; e = e->next) {
        out += e->guid;
        out += ',';
        out += e->name;
        out += ",platform:";
        // A mapping without a platform (-1) is printed as "Windows" as well, so the text does not
        // show the difference.
        out += e->platform == 1 ? "Mac OS X" : e->platform == kGamepadPlatformLinux ? "linux" : "Windows";
        out += ',';
        for (int i = 0; i < kGamepadControlCount; ++i) {
            const SGamepadEntry& c = e->controls[i];
            // Unmapped controls are left out. The others are written in the form the parser reads,
            // such as "dpup:h0.1," or "a:b1,".
            if (c.kind == 0) continue;
            out += GamepadControlNames[i];
            if (c.kind == 3) {
                snprintf(number, sizeof(number), ":h%d.%d,", c.index, c.hatMask);
            } else {
                snprintf(number, sizeof(number), ":%c%d,", c.kind == 1 ? 'a' : 'b', c.index);
            }
            out += number;
        }
        out += '\n';
    }
    return out;
}

// The order sets the priority. Each source goes in at the head of the list, so the file overrides
// the built-in text, and the environment variable overrides both.
void Gamepad_LoadMappings() {
    SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(kBuiltinMappings),
                                            sizeof(kBuiltinMappings) - 1);
    SGamepadMapping::CreateFromFile("gamecontrollerdb.txt");
    // Line by line: the variable may hold several mappings.
    if (const char* config = getenv("SDL_GAMECONTROLLERCONFIG")) {
        SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(config), strlen(config));
    }
}

// Hands the waiting lines over at once and in order, then empties the queue. Their text is freed
// after that, so a receiver must copy what it keeps. With null, later lines are queued again.
void Gamepad_SetMappingForward(void (*receiver)(const char* line)) {
    s_forward = receiver;
    if (receiver == nullptr) return;
    for (const std::string& line : s_pendingForward) receiver(line.c_str());
    s_pendingForward.clear();
}
