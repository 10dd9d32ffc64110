/*
 * Paints rectangles and texture regions with immediate-mode OpenGL. A frame starts with
 * GR_Panel_Begin, which saves attributes and both matrices, clears the view and sets up pixel
 * coordinates. The rectangle and quad calls then draw in the order they are made, later ones over
 * earlier ones. GR_Panel_End undoes the saves and must follow each Begin, or the OpenGL stacks
 * stay pushed. Textures are made and deleted apart from this and are known by their OpenGL name, 0
 * standing for none.
 */
#include "graphics/gl/panel_draw.h"

#include "graphics/gl/gl_api.h"

namespace {

// Alpha is fixed at 1, so transparency can come only from a texture. For 0xFF8000 the channels are
// 255, 128 and 0, giving 1.0, about 0.502 and 0.0.
void SetColour(uint32_t rgb) {
    glColor4f(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
              static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

}  // namespace

uint32_t GR_Panel_CreateTexture(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are taken as width * 4 bytes with no padding; an alignment of 8 left set elsewhere
    // would skip 4 bytes after a row of odd width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void GR_Panel_DeleteTexture(uint32_t texture) {
    if (texture == 0) return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
}

void GR_Panel_Begin(int viewWidth, int viewHeight, uint32_t clearColour) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_SCISSOR_BIT | GL_CURRENT_BIT |
                 GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glUseProgram(0);
    glViewport(0, 0, viewWidth, viewHeight);
    // A scissor box or colour mask left by other code would also limit the glClear below, so both
    // are lifted first.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(static_cast<float>((clearColour >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((clearColour >> 8) & 0xFF) / 255.0f, static_cast<float>(clearColour & 0xFF) / 255.0f,
                 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, viewWidth, viewHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void GR_Panel_Rect(float x, float y, float width, float height, uint32_t colour, bool outline) {
    glDisable(GL_TEXTURE_2D);
    SetColour(colour);
    if (outline) {
        // Through the pixel centres, so that every edge covers whole pixels.
        glBegin(GL_LINE_LOOP);
        // With x = 10 and width = 5 the line runs from 10.5 to 14.5, covering columns 10 to 14.
        glVertex2f(x + 0.5f, y + 0.5f);
        glVertex2f(x + width - 0.5f, y + 0.5f);
        glVertex2f(x + width - 0.5f, y + height - 0.5f);
        glVertex2f(x + 0.5f, y + height - 0.5f);
        glEnd();
        return;
    }
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + width, y);
    glVertex2f(x + width, y + height);
    glVertex2f(x, y + height);
    glEnd();
}

void GR_Panel_Quads(uint32_t texture, int textureWidth, int textureHeight, const PanelQuad* quads, int count,
                    uint32_t colour) {
    if (texture == 0 || textureWidth <= 0 || textureHeight <= 0 || count <= 0) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SetColour(colour);
    // Scales texels to the 0..1 range: u = 16 and texelWidth = 8 in a 64-wide texture give 0.25 to
    // 0.375.
    const float sw = 1.0f / static_cast<float>(textureWidth);
    const float sh = 1.0f / static_cast<float>(textureHeight);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        const PanelQuad& q = quads[i];
        const float u0 = q.u * sw, v0 = q.v * sh;
        const float u1 = (q.u + q.texelWidth) * sw, v1 = (q.v + q.texelHeight) * sh;
        glTexCoord2f(u0, v0);
        glVertex2f(q.x, q.y);
        glTexCoord2f(u1, v0);
        glVertex2f(q.x + q.width, q.y);
        glTexCoord2f(u1, v1);
        glVertex2f(q.x + q.width, q.y + q.height);
        glTexCoord2f(u0, v1);
        glVertex2f(q.x, q.y + q.height);
    }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void GR_Panel_End() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Popped last because it also restores the matrix mode, which the two matrix pops above
    // change.
    glPopAttrib();
}
