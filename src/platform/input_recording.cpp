/*
 * Saves the input state of each frame as a fixed-size binary record, or loads it back in place of
 * live input. The two options and their paths are kept apart from the one stream, so they are set
 * first and opening the stream then picks what to run. Encoding and decoding walk the same fields
 * in the same order through a byte writer and a byte reader, which makes the file independent of
 * struct padding and of the byte order of the machine. Without an open stream both per-frame
 * functions do nothing.
 */
#include "platform/input_recording.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input_state.h"

namespace {

bool s_record = false;
bool s_playback = false;
char* s_recordPath = nullptr;
char* s_playbackPath = nullptr;
FILE* s_stream = nullptr;

// The slot owns a heap copy, so the caller's text may go away afterwards. The old copy is freed
// first: path must not point into it.
void ReplacePath(char** slot, const char* path) {
    free(*slot);
    *slot = (path != nullptr && path[0] != '\0') ? strdup(path) : nullptr;
}

// Neither this nor the reader checks a bound: the buffer must hold kIORecordSize bytes.
class Writer {
public:
    explicit Writer(uint8_t* out) : m_out(out) {}
    void U8(uint8_t v) { m_out[m_pos++] = v; }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    // Going through unsigned keeps the shifts well defined for negatives: -2 is written as FE FF
    // FF FF.
    void I32(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
    }
    void Bytes(const uint8_t* p, size_t n) {
        memcpy(m_out + m_pos, p, n);
        m_pos += n;
    }
    size_t Position() const { return m_pos; }

private:
    uint8_t* m_out;
    size_t m_pos = 0;
};

class Reader {
public:
    explicit Reader(const uint8_t* in) : m_in(in) {}
    uint8_t U8() { return m_in[m_pos++]; }
    uint16_t U16() {
        // Read in its own statement, as the operands of | have no fixed order of evaluation.
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    int32_t I32() {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(U8()) << (8 * i);
        return static_cast<int32_t>(u);
    }
    void Bytes(uint8_t* p, size_t n) {
        memcpy(p, m_in + m_pos, n);
        m_pos += n;
    }
    void Skip(size_t n) { m_pos += n; }
    size_t Position() const { return m_pos; }

private:
    const uint8_t* m_in;
    size_t m_pos = 0;
};

}  // namespace

void IO_SetRecordFile(const char* path) {
    s_record = true;
    ReplacePath(&s_recordPath, path);
}

void IO_SetPlaybackFile(const char* path) {
    s_playback = true;
    ReplacePath(&s_playbackPath, path);
}

void IO_ResetRecordingOptions() {
    IO_CloseRecordingStream();
    s_record = false;
    s_playback = false;
    ReplacePath(&s_recordPath, nullptr);
    ReplacePath(&s_playbackPath, nullptr);
}

bool IO_IsRecording() { return s_record; }
bool IO_IsPlayingBack() { return s_playback; }

void IO_OpenRecordingStream() {
    // A second call must not leak the stream that is still open.
    IO_CloseRecordingStream();
    // A file that cannot be opened leaves no stream; whoever asked for it is
    // told why the run goes on without it.
    if (s_playback) {
        // Playback has precedence: the two never run together.
        s_record = false;
        if (s_playbackPath != nullptr) s_stream = fopen(s_playbackPath, "rb");
        if (s_stream == nullptr)
            fprintf(stderr, "runner: the -playback file \"%s\" cannot be read (%s): the game gets no keyboard or mouse "
                    "input\n", s_playbackPath != nullptr ? s_playbackPath : "", strerror(errno));
    } else if (s_record && s_recordPath != nullptr) {
        // Empties a file that already exists.
        s_stream = fopen(s_recordPath, "w+b");
        if (s_stream == nullptr)
            fprintf(stderr, "runner: the -record file \"%s\" cannot be written (%s): nothing is recorded\n",
                    s_recordPath, strerror(errno));
    }
    // setvbuf has to come before the first read or write on the stream.
    if (s_stream != nullptr) setvbuf(s_stream, nullptr, _IONBF, 0);
}

void IO_CloseRecordingStream() {
    if (s_stream != nullptr) fclose(s_stream);
    s_stream = nullptr;
}

// Byte count: 2 + 2050 for the character and string, 8 for the keys, 768 for the key flags, 80 for
// the mouse buttons, 90 for their flags, 20 for the wheel, 8 zeros and 8 for the raw mouse
// position, together 3034, kIORecordSize. A field added here needs the same step in the decoder
// and a new size.
void IO_EncodeFrameRecord(const IOFrameInput& f, const IOPendingInput& p, uint8_t* out) {
    Writer w(out);
    w.U16(f.lastChar);
    for (int i = 0; i < kIOStringUnits; ++i) w.U16(f.keyboardString[i]);
    w.I32(f.lastKey);
    w.I32(f.currentKey);
    w.Bytes(f.keysHeld, kIOKeyCount);
    w.Bytes(f.keysReleased, kIOKeyCount);
    w.Bytes(f.keysPressed, kIOKeyCount);
    for (int d = 0; d < kIOMouseDevices; ++d) w.I32(f.lastMouseButton[d]);
    for (int d = 0; d < kIOMouseDevices; ++d) w.I32(f.currentMouseButton[d]);
    w.Bytes(&f.mouseHeld[0][0], sizeof(f.mouseHeld));
    w.Bytes(&f.mouseReleased[0][0], sizeof(f.mouseReleased));
    w.Bytes(&f.mousePressed[0][0], sizeof(f.mousePressed));
    w.Bytes(f.wheelUp, kIOMouseDevices);
    w.Bytes(f.wheelDown, kIOMouseDevices);
    w.I32(0);
    w.I32(0);
    w.I32(p.rawMouseX);
    w.I32(p.rawMouseY);
    static_assert(sizeof(IOFrameInput::mouseHeld) == 30, "device-major mouse flags");
    (void)w.Position();
}

void IO_DecodeFrameRecord(const uint8_t* data, IOFrameInput* f, IOPendingInput* p) {
    Reader r(data);
    f->lastChar = r.U16();
    for (int i = 0; i < kIOStringUnits; ++i) f->keyboardString[i] = r.U16();
    // A record's string may lack its terminator; the last unit always ends it.
    f->keyboardString[kIOStringUnits - 1] = 0;
    f->lastKey = r.I32();
    f->currentKey = r.I32();
    r.Bytes(f->keysHeld, kIOKeyCount);
    r.Bytes(f->keysReleased, kIOKeyCount);
    r.Bytes(f->keysPressed, kIOKeyCount);
    for (int d = 0; d < kIOMouseDevices; ++d) f->lastMouseButton[d] = r.I32();
    for (int d = 0; d < kIOMouseDevices; ++d) f->currentMouseButton[d] = r.I32();
    r.Bytes(&f->mouseHeld[0][0], sizeof(f->mouseHeld));
    r.Bytes(&f->mouseReleased[0][0], sizeof(f->mouseReleased));
    r.Bytes(&f->mousePressed[0][0], sizeof(f->mousePressed));
    r.Bytes(f->wheelUp, kIOMouseDevices);
    r.Bytes(f->wheelDown, kIOMouseDevices);
    // The eight zero bytes the encoder writes before the mouse position.
    r.Skip(8);
    p->rawMouseX = r.I32();
    p->rawMouseY = r.I32();
    // The live latch keeps device 0's position with the raw one; so does playback.
    f->mouseX[0] = p->rawMouseX;
    f->mouseY[0] = p->rawMouseY;
}

void IO_RecordFrame() {
    if (s_stream == nullptr) return;
    uint8_t record[kIORecordSize];
    IO_EncodeFrameRecord(g_IOFrame, g_IOPending, record);
    fwrite(record, 1, sizeof(record), s_stream);
    fflush(s_stream);
}

void IO_PlaybackFrame() {
    // A short read sets the end-of-file mark, so later frames stop here.
    if (s_stream == nullptr || feof(s_stream)) return;
    uint8_t record[kIORecordSize];
    if (fread(record, 1, sizeof(record), s_stream) != sizeof(record)) return;  // end, or a cut-off record
    IO_DecodeFrameRecord(record, &g_IOFrame, &g_IOPending);
}
