// The view's primary render target: a framebuffer with a colour texture and a
// packed depth and stencil buffer, of the picture's size in pixels. The
// window's frames are drawn into it; the frame's end shows it in the window
// as large as it fits there with its shape kept, black around it.
#pragma once
#include <cstdint>

class GLRenderTarget {
public:
    // A target of width x height pixels (the sizes truncated), made at once;
    // isOk() tells whether the driver completed its framebuffer.
    GLRenderTarget(double width, double height);
    // Deletes the framebuffer, the colour texture and the depth buffer.
    ~GLRenderTarget();
    GLRenderTarget(const GLRenderTarget&) = delete;
    GLRenderTarget& operator=(const GLRenderTarget&) = delete;

    bool isOk() const { return m_ok; }
    uint32_t textureName() const { return m_textureName; }
    uint32_t depthTextureName() const { return m_depthTextureName; }
    uint32_t renderBuffer() const { return m_renderBuffer; }
    float width() const { return static_cast<float>(m_width); }
    float height() const { return static_cast<float>(m_height); }
    float aspectWbyH() const { return static_cast<float>(m_width / m_height); }

    // Makes the target what the current level of the framebuffer stack draws
    // into, standing for the window; nothing when it is not ok.
    void bindRenderTarget() const;
    // Gives the current level back to the window's framebuffer.
    void unbindRenderTarget() const;
    // Shows the picture in the window's back buffer (windowHeight pixels
    // high) over the rectangle (x, y, w, h), counted from the window's top
    // left; the rest of the window is black. The framebuffer stack's binding
    // is left as it was.
    void showInWindow(int windowHeight, int x, int y, int w, int h) const;

private:
    bool create();

    double m_width, m_height;
    uint32_t m_textureName = 0;
    uint32_t m_depthTextureName = 0;  // a renderbuffer
    uint32_t m_renderBuffer = 0;      // the framebuffer
    bool m_ok = false;
};
