/*
 * Draws a live table of the current context's sources on the debug overlay, straight from the
 * lists the library and its mixer use. It holds the context's mutex for the whole walk, so no
 * source or buffer can be unlinked or freed while a row is being drawn. Nothing is changed.
 */
#include <cstdint>

#include "audio/al/al.h"
#include "audio/al/al_mixer.h"
#include "foundation/mutex.h"
#include "graphics/debug_overlay.h"

// The overlay of the library's sources: one row per source that is playing
// (white), paused (yellow) or stopped (red), with its queue as boxes.
void AudioDebugDraw() {
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr) return;
    // There must be no return between here and the unlock at the end, or the audio calls and the
    // mixer would stay blocked.
    ctx->mutex->Lock();
    const float lh = static_cast<float>(DebugFontLineHeight());
    // Columns are sized in widths of M, so they follow the font.
    const float w3 = static_cast<float>(DebugTextWidth("MMM", -1));
    const float w5 = static_cast<float>(DebugTextWidth("MMMMM", -1));
    const float w8 = static_cast<float>(DebugTextWidth("MMMMMMMM", -1));
    const uint32_t outline = 0x0FF00000;
    DebugTextPrintfOutlined(outline, 0xFFFFFFFF, 10.0f, 100.0f, "Audio Debug!");
    DebugTextPrintfOutlined(outline, 0xFFFFFFFF, 10.0f, 100.0f + lh, "Active Sources");
    float y = 100.0f + 2.0f * lh;
    for (const ALsource* s = ctx->firstSource; s != nullptr; s = s->next) {
        uint32_t colour;
        if (s->state == AL_PLAYING) colour = 0xFFFFFFFF;
        else if (s->state == AL_PAUSED) colour = 0xFF00FFFF;
        else if (s->state == AL_STOPPED) colour = 0xFF0000FF;
        else continue;
        const ALbuffer* b = s->current;
        DebugTextPrintfOutlined(outline, colour, 10.0f, y, "%u", s->id);
        // -1 marks a source without a current buffer.
        DebugTextPrintfOutlined(outline, colour, 10.0f + w3, y, "%d", b != nullptr ? static_cast<int>(b->id) : -1);
        DebugTextPrintfOutlined(outline, colour, 10.0f + 2 * w3, y, "%d", s->buffersProcessed);
        DebugTextPrintfOutlined(outline, colour, 10.0f + 3 * w3, y, "%d", s->buffersQueued);
        // Gain as 16.16 fixed point: 1.0 shows as 65536 and 0.5 as 32768.
        DebugTextPrintfOutlined(outline, colour, 10.0f + 4 * w3, y, "%d", static_cast<int>(s->gain * 65536.0f));
        const float nameX = 10.0f + 4 * w3 + w5;
        DebugTextPrintfOutlined(outline, colour, nameX, y, "%-10s", b != nullptr && b->name ? b->name : "none");
        DebugTextPrintfOutlined(outline, colour, nameX + 2 * w8, y, "%08x", static_cast<unsigned>(s->offset));
        float boxX = nameX + 3 * w8;
        for (const ALbuffer* q = s->queueFirst; q != nullptr; q = q->queueNext) {
            DebugDrawRect(colour, boxX, y, 100.0f, lh);
            DebugTextPrintfOutlined(outline, 0xFFFF0000, boxX + 40.0f, y, "%u", q->id);
            // A buffer that was never given data has no frames, and the division below needs at
            // least one.
            if (q == b && q->frames > 0) {
                // Play cursor, scaled to the box width of 100: frame 500 of 1000 falls 50 from the
                // left edge.
                DebugDrawRect(0xFFFF0000, boxX + static_cast<float>(s->offset) * 100.0f / q->frames, y, 1.0f, lh);
            }
            // The box width plus a gap of 5.
            boxX += 105.0f;
        }
        // Sources skipped above do not get here, so the table has no empty rows.
        y += lh;
    }
    ctx->mutex->Unlock();
}
