/*
 * Draws batches of textured quads through OpenGL and times the GPU work. init makes the context on
 * the window's surface, then the program, buffers and timer queries; shutdown frees whatever of
 * these exists, so init's later failures can call it half way through. A frame runs beginFrame,
 * draw, then present, and readBack belongs before present swaps the buffers. These methods share
 * width_ and height_: draw derives its projection and scissor boxes from them, and readBack its
 * copy size. The GL calls need that context to be current on the calling thread.
 */
#include "ui/gl/gl_backend.h"

#include "core/log.h"
#include "ui/shaders.h"
#include "ui/window.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace zui::gl {
namespace {

// With four slots, a timer that ends in one present is first looked at three presents later, which
// gives the GPU time to finish it.
constexpr int kQueryRing = 4;

std::string shaderLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL counts the closing zero in the length and reports 0 when there is no log, so the buffer
    // has at least one byte. The zero and trailing newlines are stripped below.
    std::string text(std::size_t(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

// On success the caller owns the shader object and must delete it; on failure it is already gone
// and the error carries the compiler's log after the shader's name.
zg::Result<GLuint> compile(GLenum kind, const char* name) {
    const ShaderBlob* blob = findShader(name, "glsl");
    if (!blob)
        return zg::fail(zg::Error::Kind::Internal, "shaders_missing", "No embedded shaders for backend glsl");
    GLuint shader = glCreateShader(kind);
    const char* source = reinterpret_cast<const char*>(blob->bytes);
    // Passing the length means the embedded source needs no closing zero.
    const GLint length = GLint(blob->size);
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string text = shaderLog(shader, false);
        glDeleteShader(shader);
        return zg::fail(zg::Error::Kind::Internal, "shader_compile", std::string(name) + ": " + text);
    }
    return shader;
}

// Searches both strings joined, so a match in either is enough, and a null string counts as empty.
// The first match wins: software renderers are tested first and give 0, the same as an unknown
// vendor.
std::uint32_t vendorFromString(const char* vendor, const char* renderer) {
    const std::string text = std::string(vendor ? vendor : "") + " " + (renderer ? renderer : "");
    if (text.find("llvmpipe") != std::string::npos || text.find("softpipe") != std::string::npos) return 0;
    if (text.find("Intel") != std::string::npos) return 0x8086;
    if (text.find("NVIDIA") != std::string::npos) return 0x10DE;
    if (text.find("AMD") != std::string::npos || text.find("ATI") != std::string::npos) return 0x1002;
    return 0;
}

class GlBackend final : public RenderBackend {
public:
    ~GlBackend() override { shutdown(); }

    zg::Result<void> init(const BackendInit& init) override {
        surface_ = init.glSurface;
        if (!surface_) return zg::fail(zg::Error::Kind::Internal, "gpu_init", "the window offers no OpenGL context");
        std::string error;
        if (!surface_->createGlContext(error)) {
            // With surface_ cleared, resize and present skip the surface, and shutdown returns at
            // once because contextMade_ is still false.
            surface_ = nullptr;
            return zg::fail(zg::Error::Kind::Internal, "gpu_init", "OpenGL 3.3 context: " + error);
        }
        // Set before the remaining steps that can fail, since shutdown does nothing without it and
        // the context would be left behind.
        contextMade_ = true;
        // epoxy reports the version as major times ten plus minor, so 3.3 reads as 33. It asks the
        // current context, so this must follow createGlContext.
        if (epoxy_gl_version() < 33) {
            shutdown();
            return zg::fail(zg::Error::Kind::Internal, "gpu_backend", "Unsupported graphics backend: OpenGL 3.3 is not available");
        }
        auto made = makeProgram();
        if (!made) {
            shutdown();
            return zg::fail(made.error());
        }
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);
        // The vertex array must be bound first: it records the index buffer binding and the
        // attribute layout, so draw only has to bind it again. Each glVertexAttribPointer call
        // also captures the buffer bound to GL_ARRAY_BUFFER at that moment.
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        const GLsizei stride = sizeof(UiVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, u)));
        glEnableVertexAttribArray(2);
        // Normalised bytes: the shader sees 0 to 255 as 0.0 to 1.0, so 51 arrives as 0.2.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(UiVertex, r)));
        glEnableVertexAttribArray(3);
        // Reads four consecutive floats starting at localX, as attribute 4 does from radius.
        // Reordering those fields of UiVertex changes what the shader receives.
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, localX)));
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(UiVertex, radius)));
        glBindVertexArray(0);
        glGenQueries(kQueryRing, queries_.data());
        surface_->setSwapInterval(init.vsync ? 1 : 0);
        vendorId_ = vendorFromString(reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                                     reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        zg::log(zg::LogLevel::Info, "render", "OpenGL %s, %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        width_ = init.width;
        height_ = init.height;
        return {};
    }

    // Can be called twice, as the destructor does after an explicit call: contextMade_ ends the
    // second run early. GL objects go before the context because deleting them needs it.
    void shutdown() override {
        if (!contextMade_) return;
        if (program_) glDeleteProgram(program_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (vbo_) glDeleteBuffers(1, &vbo_);
        if (ibo_) glDeleteBuffers(1, &ibo_);
        if (queries_[0]) glDeleteQueries(kQueryRing, queries_.data());
        program_ = vao_ = vbo_ = ibo_ = 0;
        queries_.fill(0);
        surface_->destroyGlContext();
        surface_ = nullptr;
        contextMade_ = false;
    }

    std::string name() const override { return "OpenGL"; }
    std::uint32_t vendorId() const override { return vendorId_; }

    void resize(int width, int height, bool vsync) override {
        width_ = width;
        height_ = height;
        if (surface_) surface_->setSwapInterval(vsync ? 1 : 0);
    }

    // Returns 0 on failure, which GL never uses as a texture name. Empty initial data allocates
    // the storage but leaves its contents undefined until updateTexture fills it.
    std::uint32_t createTexture(int width, int height, bool oneChannel, bool linear,
                                std::span<const std::uint8_t> initial) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (!texture) return 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Rows are packed tightly. Under GL's default alignment of 4, a one-channel row 5 pixels
        // wide would be read as 8 bytes and the picture would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Drains errors left by earlier calls, so that the check after glTexImage2D reports only
        // this allocation.
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, oneChannel ? GL_R8 : GL_RGBA8, width, height, 0, oneChannel ? GL_RED : GL_RGBA,
                     GL_UNSIGNED_BYTE, initial.empty() ? nullptr : initial.data());
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        return texture;
    }

    // The bytes must hold width times height pixels without row padding, at 1 byte each for one
    // channel and 4 otherwise, because GL reads that many from the pointer.
    void updateTexture(std::uint32_t handle, bool oneChannel, int x, int y, int width, int height,
                       std::span<const std::uint8_t> bytes) override {
        glBindTexture(GL_TEXTURE_2D, handle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, oneChannel ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                        bytes.data());
    }

    void destroyTexture(std::uint32_t handle) override {
        GLuint texture = handle;
        glDeleteTextures(1, &texture);
    }

    void beginFrame(Color clear, int width, int height) override {
        width_ = width;
        height_ = height;
        // GL allows one GL_TIME_ELAPSED query at a time, so a second beginFrame without a present
        // lets the running one go on.
        if (!queryActive_ && queries_[0]) {
            glBeginQuery(GL_TIME_ELAPSED, queries_[queryNext_]);
            queryActive_ = true;
        }
        glViewport(0, 0, width, height);
        // glClear obeys the scissor box, so a test left on would clear only part of the window.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Vertices come in groups of four per quad, and the draws index into the shared pattern that
    // ensureIndices builds. Call it after beginFrame, which sets the size used here.
    void draw(std::span<const UiVertex> vertices, std::span<const BackendDraw> draws) override {
        if (vertices.empty() || draws.empty()) return;
        const std::size_t quads = vertices.size() / 4;
        glUseProgram(program_);
        // At least 1, so an empty window does not divide by zero. The matrix is column by column
        // with the offsets in the last four values: at a width of 800, x = 0 maps to -1 and x =
        // 800 to 1, while y = 0 maps to 1, the top.
        const float w = float(std::max(width_, 1)), h = float(std::max(height_, 1));
        // One unit is one pixel, y downwards.
        const float viewProj[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        glUniformMatrix4fv(viewProjLocation_, 1, GL_FALSE, viewProj);
        glUniform1i(samplerLocation_, 0);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        // Allocating fresh storage first lets the driver keep the old block for draws still in
        // progress instead of waiting for them.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size_bytes()), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size_bytes()), vertices.data());
        // Must come after the vertex array is bound, because the upload goes to the index buffer
        // attached to it.
        ensureIndices(quads);
        glEnable(GL_BLEND);
        // Colours are not premultiplied, so they are scaled by source alpha, but alpha itself is
        // not. Alpha 0.5 over 0.5 gives 0.5 + 0.25 = 0.75; scaling it too would give 0.5.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_SCISSOR_TEST);
        glActiveTexture(GL_TEXTURE0);
        for (const BackendDraw& d : draws) {
            // GL's scissor origin is the bottom-left corner.
            glScissor(d.scissorX, height_ - (d.scissorY + d.scissorH), d.scissorW, d.scissorH);
            glBindTexture(GL_TEXTURE_2D, d.texture);
            // The last argument is a byte offset into the index buffer: indices take 4 bytes, so
            // firstIndex 6 becomes 24.
            glDrawElements(GL_TRIANGLES, GLsizei(d.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::uintptr_t(d.firstIndex) * 4));
        }
        glDisable(GL_SCISSOR_TEST);
        glBindVertexArray(0);
    }

    // Returns GPU milliseconds for an earlier frame, or -1 when there is no new reading. The first
    // can come with the fourth present, when queryNext_ wraps back to slot 0.
    double present() override {
        double gpu = -1;
        if (queryActive_) {
            // Ended before the swap, so the swap itself lies outside the timed span.
            glEndQuery(GL_TIME_ELAPSED);
            queryActive_ = false;
            queryIssued_[queryNext_] = true;
            queryNext_ = (queryNext_ + 1) % kQueryRing;
            // The oldest query in the ring is the one most likely finished.
            const int oldest = queryNext_;
            if (queryIssued_[oldest]) {
                GLint available = 0;
                // Asking for the result directly would block until the GPU is done. If it is not
                // ready, the next beginFrame reuses the slot and that reading is lost.
                glGetQueryObjectiv(queries_[oldest], GL_QUERY_RESULT_AVAILABLE, &available);
                if (available) {
                    GLuint64 ns = 0;
                    glGetQueryObjectui64v(queries_[oldest], GL_QUERY_RESULT, &ns);
                    gpu = double(ns) / 1e6;
                    queryIssued_[oldest] = false;
                }
            }
        }
        if (surface_) surface_->swapBuffers();
        return gpu;
    }

    // Returns RGBA rows from top to bottom, or an empty vector with width and height left
    // untouched.
    std::vector<std::uint8_t> readBack(int& width, int& height) override {
        if (width_ <= 0 || height_ <= 0) return {};
        const std::size_t row = std::size_t(width_) * 4;
        std::vector<std::uint8_t> bottomUp(row * std::size_t(height_));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        if (glGetError() != GL_NO_ERROR) return {};
        std::vector<std::uint8_t> pixels(bottomUp.size());
        // GL delivers the bottom row first. With a height of 3, output row 0 is copied from row 2.
        for (int r = 0; r < height_; ++r) {
            std::memcpy(pixels.data() + std::size_t(r) * row, bottomUp.data() + std::size_t(height_ - 1 - r) * row, row);
        }
        // Makes the copy opaque, whatever alpha blending left in the frame.
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        width = width_;
        height = height_;
        return pixels;
    }

private:
    zg::Result<void> makeProgram() {
        auto vs = compile(GL_VERTEX_SHADER, "vs_ui");
        if (!vs) return zg::fail(vs.error());
        auto fs = compile(GL_FRAGMENT_SHADER, "fs_ui");
        if (!fs) {
            glDeleteShader(*vs);
            return zg::fail(fs.error());
        }
        program_ = glCreateProgram();
        glAttachShader(program_, *vs);
        glAttachShader(program_, *fs);
        glLinkProgram(program_);
        // Attached shaders live on until the program is deleted, so these calls only give up our
        // own hold on them, whether or not the link worked.
        glDeleteShader(*vs);
        glDeleteShader(*fs);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            std::string text = shaderLog(program_, true);
            glDeleteProgram(program_);
            // Zeroed so that the shutdown that follows in init does not delete the program again.
            program_ = 0;
            return zg::fail(zg::Error::Kind::Internal, "shader_link", text);
        }
        viewProjLocation_ = glGetUniformLocation(program_, "u_viewProj");
        samplerLocation_ = glGetUniformLocation(program_, "s_tex");
        return {};
    }

    // Two triangles per quad: top-left, top-right, bottom-left and top-right, bottom-right, bottom-left.
    void ensureIndices(std::size_t quads) {
        if (quads <= indexQuads_) return;
        // Grows by doubling, so uploads are rare: 3000 quads on an empty buffer go 1024, 2048,
        // 4096. Starting from at least 1024 also keeps the loop from doubling zero for ever.
        std::size_t capacity = std::max<std::size_t>(indexQuads_ * 2, 1024);
        while (capacity < quads) capacity *= 2;
        std::vector<std::uint32_t> indices(capacity * 6);
        for (std::size_t q = 0; q < capacity; ++q) {
            // The pattern depends only on the quad's position, so it stays valid from frame to
            // frame. Quad 1 gives 4, 5, 6, 5, 7, 6.
            const std::uint32_t n = std::uint32_t(q * 4);
            std::uint32_t* out = indices.data() + q * 6;
            out[0] = n;
            out[1] = n + 1;
            out[2] = n + 2;
            out[3] = n + 1;
            out[4] = n + 3;
            out[5] = n + 2;
        }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        indexQuads_ = capacity;
    }

    GlSurface* surface_ = nullptr;
    bool contextMade_ = false;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
    GLint viewProjLocation_ = -1, samplerLocation_ = -1;
    std::array<GLuint, kQueryRing> queries_{};
    // True from the end of a slot's query until its result is read, so present never asks about a
    // slot that has not been used.
    std::array<bool, kQueryRing> queryIssued_{};
    int queryNext_ = 0;
    bool queryActive_ = false;
    std::size_t indexQuads_ = 0;
    std::uint32_t vendorId_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace

// The object holds no GL state yet; init has to succeed before anything is drawn.
std::unique_ptr<RenderBackend> createGlBackend() { return std::make_unique<GlBackend>(); }

} // namespace zui::gl
