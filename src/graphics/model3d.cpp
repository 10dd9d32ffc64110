/*
 * Stores 3D models as lists of drawing commands, reads and writes them as text, and draws them
 * through cached recordings. A command is a code with ten 32-bit slots, each holding a float or an
 * integer as Model_SlotIsInt decides; parsing, adding, saving and replaying all depend on that one
 * choice. The first Draw with a texture key replays the commands into a recording, and later draws
 * with that key reuse it while its texture still matches. Models live in a table whose index is
 * the id given to callers.
 */
#include "graphics/model3d.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/io/file_io.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/primitive3d.h"
#include "graphics/texture_table.h"
#include "value/buffer/buffer.h"

namespace {

// A destroyed model leaves a null entry, so the other ids stay valid.
std::vector<std::unique_ptr<CD3DModel>> s_models;

// The slot holds the float's bit pattern, so it is copied bytewise; a cast would convert the
// integer's value instead.
float SlotFloat(const SModelCommand& c, int i)
{
    float f;
    std::memcpy(&f, &c.slots[i], 4);
    return f;
}

int32_t SlotInt(const SModelCommand& c, int i) { return static_cast<int32_t>(c.slots[i]); }

// A number read from text as an int32: truncated, saturated, NaN as 0.
int32_t SaturateInt(double d)
{
    if (d != d) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
    return static_cast<int32_t>(d);
}

double SlotValue(const SModelCommand& c, int i)
{
    return Model_SlotIsInt(c.code, i) ? static_cast<double>(SlotInt(c, i)) : static_cast<double>(SlotFloat(c, i));
}

// Reads "%d %f %f ..." the way the stored text was written: an integer code,
// then up to ten numbers; parsing stops at the first field that is no number
// and the slots after it stay 0.
bool ParseCommand(const std::string& line, SModelCommand* out)
{
    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    long long code = std::strtoll(p, &end, 10);
    if (end == p) return false;
    if (code > 2147483647LL) code = 2147483647LL;
    if (code < -2147483648LL) code = -2147483648LL;
    out->code = static_cast<int32_t>(code);
    std::memset(out->slots, 0, sizeof out->slots);
    p = end;
    for (int i = 0; i < 10; ++i) {
        double d = std::strtod(p, &end);
        if (end == p) break;
        p = end;
        // The code has to be known before any slot can be stored. From "3 1 2 0 255 1", slot 3
        // becomes the integer 255 while the other numbers are stored as floats.
        if (Model_SlotIsInt(out->code, i)) {
            int32_t v = SaturateInt(d);
            out->slots[i] = static_cast<uint32_t>(v);
        } else {
            float f = static_cast<float>(d);
            std::memcpy(&out->slots[i], &f, 4);
        }
    }
    return true;
}

// The lines of the text: ended by LF, CR, a zero byte or the end; empty
// ones skipped.
std::vector<std::string> SplitLines(const char* data, size_t length)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop runs one step past the last byte so that a final line without a line end is still
    // taken. In a CR LF pair the LF ends an empty line, which is dropped, so "100", CR, LF, "2"
    // gives two lines.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || data[i] == '\n' || data[i] == '\r' || data[i] == '\0') {
            if (i > start) lines.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    return lines;
}

// Text and AddCommand store this value as a float, so it is rounded back to a whole number; NaN
// gives 0, and the limits keep the result inside int.
int RoundKind(float f)
{
    if (f != f) return 0;
    if (f > 1e9f) return 1000000000;
    if (f < -1e9f) return -1000000000;
    return static_cast<int>(std::lround(f));
}

// Slots read with n must be the ones Model_SlotIsInt names for that code, or a float's bits would
// be taken as an integer. The texture comes from the Draw call and is not part of the stored
// command. Unknown codes draw nothing.
void Replay(const SModelCommand& c, int64_t texture)
{
    auto f = [&](int i) { return SlotFloat(c, i); };
    auto n = [&](int i) { return SlotInt(c, i); };
    switch (c.code) {
    case 0: GR_D3D_Primitive_Begin(RoundKind(f(0)), texture); break;
    case 1: GR_D3D_Primitive_End(); break;
    case 2: GR_D3D_Vertex(f(0), f(1), f(2)); break;
    case 3: GR_D3D_Vertex_Colour(static_cast<uint32_t>(n(3)), f(0), f(1), f(2), f(4)); break;
    case 4: GR_D3D_Vertex_Texture(f(0), f(1), f(2), f(3), f(4)); break;
    case 5: GR_D3D_Vertex_Texture_Colour(static_cast<uint32_t>(n(5)), f(0), f(1), f(2), f(3), f(4), f(6)); break;
    case 6: GR_D3D_Vertex_Normal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
    case 7:
        GR_D3D_Vertex_Normal_Colour(static_cast<uint32_t>(n(6)), f(0), f(1), f(2), f(3), f(4), f(5), f(7));
        break;
    case 8: GR_D3D_Vertex_Normal_Texture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case 9:
        GR_D3D_Vertex_Normal_Texture_Colour(static_cast<uint32_t>(n(8)), f(0), f(1), f(2), f(3), f(4), f(5), f(6),
                                            f(7), f(9));
        break;
    case 10: GR_D3D_Draw_Block(texture, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case 11:
        GR_D3D_Draw_Cylinder(texture, n(8) != 0, n(9), f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
        break;
    case 12: GR_D3D_Draw_Cone(texture, n(8) != 0, n(9), f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case 13: GR_D3D_Draw_Ellipsoid(texture, n(8), f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case 14: GR_D3D_Draw_Wall(texture, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case 15: GR_D3D_Draw_Floor(texture, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    default: break;
    }
}

GLTexture* KeyTexture(int64_t key)
{
    GRTextureRef ref{};
    return GR_Seams().resolveTextureHandle(key, &ref) == 1 ? ref.texture : nullptr;
}

}  // namespace

bool Model_SlotIsInt(int32_t code, int slot)
{
    switch (code) {
    case 3: return slot == 3;
    case 5: return slot == 5;
    case 7: return slot == 6;
    case 9: return slot == 8;
    case 11:
    case 12: return slot == 8 || slot == 9;
    case 13: return slot == 8;
    default: return false;
    }
}

// Each recording goes through GraphicsRecorder_Free before its owning pointer is dropped.
// Shrinking then asks for the command memory back as well, which clear alone would keep.
void CD3DModel::Clear()
{
    commands.clear();
    commands.shrink_to_fit();
    for (auto& r : recordings) GraphicsRecorder_Free(r.get());
    recordings.clear();
}

void CD3DModel::AddCommand(int32_t code, const double* values, int count)
{
    SModelCommand c{};
    c.code = code;
    // Values past the tenth are ignored, and slots without a value stay 0.
    for (int i = 0; i < count && i < 10; ++i) {
        if (Model_SlotIsInt(code, i)) {
            c.slots[i] = static_cast<uint32_t>(SaturateInt(values[i]));
        } else {
            float f = static_cast<float>(values[i]);
            std::memcpy(&c.slots[i], &f, 4);
        }
    }
    // Capacity starts at 32 and doubles, so adding one command at a time seldom reallocates.
    if (commands.size() == commands.capacity()) commands.reserve(commands.empty() ? 32 : commands.size() * 2);
    commands.push_back(c);
}

// Expects the line "100", a command count, then one command per line. The model is cleared first,
// so a failed load leaves it empty. A header without a count still loads, as a model with no
// commands.
bool CD3DModel::LoadFromText(const char* data, size_t length)
{
    Clear();
    if (data == nullptr || length == 0) return false;
    std::vector<std::string> lines = SplitLines(data, length);
    if (lines.empty() || lines[0] != "100") return false;
    long long n = lines.size() > 1 ? std::strtoll(lines[1].c_str(), nullptr, 10) : 0;
    // The count never sizes memory: only lines that are present are read.
    const size_t present = lines.size() > 2 ? lines.size() - 2 : 0;
    // The smaller of the stated count and the lines present wins: a count of 5 with 3 command
    // lines reads 3, a count of 2 reads 2, and a negative count reads none.
    const size_t wanted = n <= 0 ? 0 : (static_cast<unsigned long long>(n) < present ? static_cast<size_t>(n) : present);
    commands.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        SModelCommand c{};
        // A line without a leading code is kept as an all-zero command, so the commands after it
        // keep their positions.
        if (!ParseCommand(lines[2 + i], &c)) c = SModelCommand{};
        commands.push_back(c);
    }
    return true;
}

bool CD3DModel::LoadFromFile(const char* path)
{
    Clear();
    if (path == nullptr || path[0] == '\0') return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
    return LoadFromText(text.data(), text.size());
}

bool CD3DModel::LoadFromBuffer(IBuffer* buffer)
{
    Clear();
    if (buffer == nullptr || buffer->m_pData == nullptr || buffer->m_Size <= 0) return false;
    return LoadFromText(reinterpret_cast<const char*>(buffer->m_pData), static_cast<size_t>(buffer->m_Size));
}

// Integer slots are written with four decimals too, such as 255.0000, which SaturateInt turns back
// into 255 on loading. The padding to ten columns does no harm, because strtod skips leading
// spaces.
std::string CD3DModel::FileText() const
{
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%d\n%d\n", 100, static_cast<int>(commands.size()));
    out += line;
    for (const SModelCommand& c : commands) {
        int n = std::snprintf(line, sizeof line, "%d", c.code);
        out.append(line, static_cast<size_t>(n));
        for (int i = 0; i < 10; ++i) {
            n = std::snprintf(line, sizeof line, " %10.4f", SlotValue(c, i));
            out.append(line, static_cast<size_t>(n));
        }
        out += '\n';
    }
    return out;
}

bool CD3DModel::SaveToFile(const char* path) const
{
    if (path == nullptr || path[0] == '\0') return false;
    const std::string text = FileText();
    return _WriteFile(path, text.data(), static_cast<int32_t>(text.size()));
}

bool CD3DModel::SaveToBuffer(IBuffer* buffer) const
{
    if (buffer == nullptr) return false;
    char line[640];
    std::snprintf(line, sizeof line, "%d\n", 100);
    buffer->WriteString(line);
    std::snprintf(line, sizeof line, "%d\n", static_cast<int>(commands.size()));
    buffer->WriteString(line);
    for (const SModelCommand& c : commands) {
        double v[10];
        for (int i = 0; i < 10; ++i) v[i] = SlotValue(c, i);
        // The same numbers as in FileText without the padding, so LoadFromText reads both forms.
        // Even the largest float takes 39 digits before the point, so ten of them fit in the line.
        std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", c.code, v[0], v[1],
                      v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        buffer->WriteString(line);
    }
    buffer->Seek(0, 0);
    return true;
}

void CD3DModel::Draw(int64_t texture, float x, float y, float z)
{
    GraphicsRecording* found = nullptr;
    for (auto it = recordings.begin(); it != recordings.end(); ++it) {
        GraphicsRecording* r = it->get();
        if (r->key != texture) continue;
        // Keys from 0 to 16384 are resolved again on every draw, and a recording whose texture has
        // since changed is freed and built anew. For other keys a matching key is enough.
        const bool plainId = texture >= 0 && texture <= 16384;
        if (!plainId || KeyTexture(texture) == r->texture) {
            found = r;
        } else {
            GraphicsRecorder_Free(r);
            recordings.erase(it);
        }
        // There is at most one recording per key, so the search can stop here; it also must,
        // because erase has made the iterator invalid.
        break;
    }
    // Bit 0 is cleared so that a real colour can never equal the odd tag 1 used below: 0xFFFFFF
    // becomes 0xFFFFFE.
    const uint32_t k = DrawGetColour() & ~1u;
    if (found != nullptr) {
        if (found->colourTag != k) GraphicsRecorder_Recolour(found, k);
    } else {
        auto r = std::make_unique<GraphicsRecording>();
        r->key = texture;
        // The texture is remembered so that a later draw can tell whether the key still leads to
        // the same one.
        r->texture = KeyTexture(texture);
        r->colourTag = k;
        found = r.get();
        // The vector owns the recording through a pointer, so found stays valid after the move and
        // when the vector grows.
        recordings.push_back(std::move(r));
        GR_D3D_SetActiveRecording(found);
        // Cleared just before the replay, so that the test after it reflects this model's commands
        // and not earlier drawing.
        GR_D3D_ClearUsedDrawColour();
        for (const SModelCommand& c : commands) Replay(c, texture);
        // A recording that took no draw colour must never be recoloured.
        if (!GR_D3D_UsedDrawColour()) found->colourTag = 1;
        GR_D3D_SetActiveRecording(nullptr);
    }
    GraphicsRecorder_Draw(found, x, y, z);
}

// The lowest empty entry is reused: with ids 0, 1 and 2 in use, destroying 1 makes the next model
// 1 again. An id kept after Model_Destroy may therefore come to name a different model.
int32_t Model_Create()
{
    for (size_t i = 0; i < s_models.size(); ++i)
        if (s_models[i] == nullptr) {
            s_models[i] = std::make_unique<CD3DModel>();
            return static_cast<int32_t>(i);
        }
    if (s_models.size() == s_models.capacity()) s_models.reserve(s_models.size() + 16);
    s_models.push_back(std::make_unique<CD3DModel>());
    return static_cast<int32_t>(s_models.size() - 1);
}

void Model_Destroy(int32_t id)
{
    CD3DModel* m = Model_Get(id);
    if (m == nullptr) return;
    // Clear hands the recordings to GraphicsRecorder_Free before the model itself goes.
    m->Clear();
    s_models[static_cast<size_t>(id)].reset();
}

// Gives null for a negative id, one past the table or one already destroyed. Table growth moves
// only the owning pointers, so the result holds until the model is destroyed.
CD3DModel* Model_Get(int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < s_models.size() ? s_models[static_cast<size_t>(id)].get() : nullptr;
}

void Model_FreeAll()
{
    for (auto& m : s_models)
        if (m != nullptr) m->Clear();
    // Emptying the table makes ids start at 0 again.
    s_models.clear();
}
