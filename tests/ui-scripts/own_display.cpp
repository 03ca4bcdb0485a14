/*
 * Runs an Xvfb server as a child process, learns its display number through a pipe, and paints the
 * root window in a marker colour. With a manager asked for, start() also spawns it and waits for
 * its announcement on the root window. filledReport() later reads the whole screen back and counts
 * the pixels still in the marker colour. stop() undoes start() in reverse: manager, connection,
 * server.
 */
#include "tests/ui-scripts/own_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zg::uiscript {
namespace {

// RGB of the bare screen: a green no page of the launcher draws.
constexpr unsigned long kBareScreen = 0x01FE03;
constexpr int kStartSeconds = 30;

Display* x(void* p) { return static_cast<Display*>(p); }

// Starts a program found through PATH and returns its pid, or -1 when it can't be started. The
// pointer arrays refer to strings held by args and env, which outlive the call. closeInChild is a
// descriptor the child must not keep, or -1 for none.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int closeInChild) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Compares up to and including the "=", so "DISPLAY=:5" replaces the inherited DISPLAY
        // entry but leaves a variable whose name merely begins with DISPLAY.
        for (const auto& extra : extraEnv)
            if (entry.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void end(pid_t& pid) {
    // Besides skipping a process that never started, this keeps -1 away from kill(), where it
    // would signal every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the process as reaped, so a second stop() does not signal a pid the system may have
    // given to another process.
    pid = -1;
}

// The display number Xvfb writes to the descriptor it was given, once it accepts clients.
std::string readDisplayNumber(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of a second so that the deadline is checked again even when nothing
        // arrives.
        if (poll(&p, 1, 1000) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        // End of file means the server exited before it finished the line; the caller gets an
        // empty string at once instead of after the full wait.
        if (n <= 0) break;
        if (c == '\n') return number;
        number += c;
    }
    return {};
}

bool managerAnnounced(Display* d) {
    // Only looks the atom up, without creating it: while no client has interned the name, there
    // can be no announcement to read.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                    &left, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

} // namespace

OwnDisplay::~OwnDisplay() { stop(); }

std::string OwnDisplay::start(const std::string& size, const std::string& manager, const std::string& work) {
    work_ = work;
    if (std::sscanf(size.c_str(), "%dx%d", &width_, &height_) != 2 || width_ <= 0 || height_ <= 0)
        return "display size " + size + " is not WIDTHxHEIGHT";
    if (!manager.empty() && manager != "openbox") return "unknown window manager " + manager;
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    // The server inherits the write end of the pipe and is told its number; the read end is closed
    // in the child. The "x24" gives a 24-bit screen, on which pixel values can be compared with
    // kBareScreen directly.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24", "-nolisten", "tcp",
                     "-noreset"},
                    {}, fds[0]);
    // The parent's copy of the write end has to go before reading, or the pipe would never report
    // end of file if the server died.
    close(fds[1]);
    const std::string number = server_ > 0 ? readDisplayNumber(fds[0]) : std::string();
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start";
    name_ = ":" + number;
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return "cannot open display " + name_;
    display_ = d;
    const Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, kBareScreen);
    // Setting the background alone does not repaint what is already shown; clearing the window
    // does.
    XClearWindow(d, root);
    // Selected before the manager is spawned, so that its property change on the root window can
    // wake waitForManager().
    XSelectInput(d, root, PropertyChangeMask);
    XSync(d, False);
    if (manager.empty()) return {};
    manager_ = spawn({manager, "--sm-disable"}, {"DISPLAY=" + name_}, -1);
    if (manager_ <= 0) return "cannot start " + manager + " (is it installed? scripts/setup installs it)";
    if (!waitForManager(kStartSeconds)) return manager + " did not take the display";
    return {};
}

bool OwnDisplay::waitForManager(int seconds) {
    Display* d = x(display_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Woken by the root window's property changes; the manager announces itself with one.
    while (!managerAnnounced(d)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // The reply read by managerAnnounced() can pull an event into Xlib's queue, where poll()
        // does not see it; the half-second limit makes the loop look again anyway.
        poll(&p, 1, 500);
        // The events themselves are not used, but left unread they would pile up and keep waking
        // poll().
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    return true;
}

std::string OwnDisplay::filledReport() {
    Display* d = x(display_);
    if (!d) return "error the script has no display of its own (#! display)";
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (!image) return "error cannot read the display";
    // Starts as an inverted box, so the first drawn pixel sets all four edges; right stays -1 if
    // there is none.
    int left = width_, top = height_, right = -1, bottom = -1;
    long bare = 0;
    std::ofstream picture(work_ + "/display.ppm", std::ios::binary);
    picture << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (int yy = 0; yy < height_; ++yy) {
        for (int xx = 0; xx < width_; ++xx) {
            // Keeps the 24 colour bits: red in the top byte, then green, then blue, the order the
            // picture file takes them in.
            const unsigned long pixel = XGetPixel(image, xx, yy) & 0xFFFFFF;
            const char rgb[3] = {char((pixel >> 16) & 0xFF), char((pixel >> 8) & 0xFF), char(pixel & 0xFF)};
            picture.write(rgb, 3);
            if (pixel == kBareScreen) {
                ++bare;
                continue;
            }
            left = std::min(left, xx);
            top = std::min(top, yy);
            right = std::max(right, xx);
            bottom = std::max(bottom, yy);
        }
    }
    XDestroyImage(image);
    // Edges are inclusive, hence the +1: columns 0 to 1919 are 1920 wide. The box spans all drawn
    // pixels and may enclose bare ones, so the verdict rests on the bare count.
    const std::string area = right < 0 ? std::string("nothing")
                                       : std::to_string(left) + "," + std::to_string(top) + " " +
                                             std::to_string(right - left + 1) + "x" + std::to_string(bottom - top + 1);
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_);
    if (bare == 0) return "ok drawn area " + area + " of the display's " + screen;
    return "error drawn area " + area + " of the display's " + screen + "; " + std::to_string(bare) +
           " pixels of the bare screen show";
}

void OwnDisplay::stop() {
    end(manager_);
    if (display_) XCloseDisplay(x(display_));
    display_ = nullptr;
    end(server_);
}

} // namespace zg::uiscript
