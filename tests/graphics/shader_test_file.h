// A game data image with a SHDR chunk built entry by entry, and the GLSL
// texts the shader tests compile.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/gl/shader_manager.h"

inline const char* const kVertex = R"(#version 120
attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_uv;
uniform mat4 qn_Matrices[5];
void main()
{
    gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0);
    v_uv = in_TextureCoord + in_Colour.xy * 0.0;
}
)";

// Red and blue from the draw texture, green from the second sampler.
inline const char* const kFragment = R"(#version 120
varying vec2 v_uv;
uniform sampler2D qn_BaseTexture;
uniform sampler2D u_Second;
uniform vec4 u_Tint;
uniform float u_Scale;
uniform mat4 u_Bones[2];
void main()
{
    vec4 base = texture2D(qn_BaseTexture, v_uv) * u_Tint * u_Scale;
    vec4 second = texture2D(u_Second, v_uv);
    gl_FragColor = vec4(base.r, second.g, base.b, base.a) + (u_Bones[0][3] + u_Bones[1][0]) * 0.0001 * u_Tint.a;
}
)";

inline const char* const kNoBaseFragment = R"(#version 120
varying vec2 v_uv;
uniform sampler2D u_A;
uniform sampler2D u_B;
void main() { gl_FragColor = texture2D(u_A, v_uv) + texture2D(u_B, v_uv); }
)";

inline const char* const kBrokenFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0) + undefined_thing; }\n";

// A game data image holding a SHDR chunk, built entry by entry.
class ShaderFile {
public:
    uint32_t Text(const std::string& s)
    {
        auto at = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        m_bytes.push_back(0);
        Align();
        return at;
    }
    uint32_t Words(const std::vector<uint32_t>& words)
    {
        Align();
        auto at = static_cast<uint32_t>(m_bytes.size());
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) m_bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
        return at;
    }
    // An entry with the GLSL pair (0 for absent) and declared attributes.
    uint32_t Entry(const std::string& name, uint32_t vertex, uint32_t fragment, const std::vector<std::string>& attrs)
    {
        std::vector<uint32_t> w = {Text(name), 1, 0, 0, vertex, fragment, 0, 0, 0, 0,
                                   static_cast<uint32_t>(attrs.size())};
        for (const std::string& a : attrs) w.push_back(Text(a));
        return Words(w);
    }
    // The chunk: the count and the entry offsets; returns its offset.
    uint32_t Chunk(const std::vector<uint32_t>& entries)
    {
        std::vector<uint32_t> w = {static_cast<uint32_t>(entries.size())};
        w.insert(w.end(), entries.begin(), entries.end());
        m_chunkSize = static_cast<uint32_t>(w.size() * 4);
        return m_chunk = Words(w);
    }
    void Load() { Shader_LoadChunk(m_bytes.data() + m_chunk, m_chunkSize, m_bytes.data(), m_bytes.size()); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    uint32_t ChunkOffset() const { return m_chunk; }
    uint32_t ChunkSize() const { return m_chunkSize; }

private:
    void Align()
    {
        while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
    }
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(8, 0);
    uint32_t m_chunk = 0;
    uint32_t m_chunkSize = 0;
};

