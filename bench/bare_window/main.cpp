// The peer of the launcher's start: a bare SDL window with a GL context that clears and
// presents one frame, and with `--png PATH` reads that frame back and writes it as a PNG
// (the toolkit's own writer); then it exits. It prints the wall-clock time, in microseconds
// since the epoch, at which the first frame was presented.
#include <SDL.h>
#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const char* png = argc == 3 && std::strcmp(argv[1], "--png") == 0 ? argv[2] : nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    constexpr int w = 1440, h = 900;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return 1;
    glViewport(0, 0, w, h);
    glClearColor(0.05f, 0.06f, 0.08f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();
    const auto presented = std::chrono::system_clock::now().time_since_epoch();
    if (png) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        if (!stbi_write_png(png, w, h, 4, pixels.data(), w * 4)) return 2;
    }
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(presented).count()));
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
