// Holds a profile as a running launcher does, for the tests of the lock:
//   zg-lock-holder FOLDER hold|listen|listen-later|drip PARENT [MS]
// takes the lock of FOLDER and prints "held PID", then waits to be ended. Told "listen", it
// listens for later launchers (answering each ask MS late, as a launcher busy for a while does);
// "listen-later", it starts listening only MS after it took the lock, as a launcher still coming
// up does; "drip", it answers each ask itself, one byte every MS, as a half-hung holder might.
// It prints "refused MESSAGE" and exits 1 when it can't.
// It ends with PARENT, the test that started it, so a test killed at its limit leaves no
// holder behind.
#include "platform/desktop/instance_lock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using zg::platform::desktop::InstanceLock;

namespace {

// Answers every ask on the socket of `folder`, one at a time, a byte every `everyMs`.
[[noreturn]] void answerDripping(const std::string& folder, int everyMs) {
    const std::string path = folder + "/launcher.sock";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listening < 0 || path.size() >= sizeof address.sun_path) std::exit(1);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 4) != 0)
        std::exit(1);
    std::printf("held %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        char request[16];
        [[maybe_unused]] const ssize_t got = ::recv(client, request, sizeof request, 0);
        for (const char byte : std::string("ok\n")) {
            ::poll(nullptr, 0, everyMs);
            if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) break;
        }
        ::close(client);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[2] : "";
    if ((argc != 4 && argc != 5) || (mode != "hold" && mode != "listen" && mode != "listen-later" && mode != "drip")) {
        std::fprintf(stderr, "usage: zg-lock-holder FOLDER hold|listen|listen-later|drip PARENT [MS]\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(std::atol(argv[3]))) return 3;
    auto lock = InstanceLock::acquire(argv[1]);
    if (!lock) {
        std::printf("refused %s\n", lock.error().message.c_str());
        return 1;
    }
    const int ms = argc == 5 ? std::atoi(argv[4]) : 0;
    if (mode == "drip") answerDripping(argv[1], ms);
    if (mode == "listen-later") {
        std::printf("held %d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        ::poll(nullptr, 0, ms);
    }
    if (mode == "listen" || mode == "listen-later") {
        const int answerAfterMs = mode == "listen" ? ms : 0;
        auto listening = (*lock)->listen([answerAfterMs] {
            if (answerAfterMs > 0) ::poll(nullptr, 0, answerAfterMs);
        });
        if (!listening) {
            std::printf("refused %s\n", listening.error().message.c_str());
            return 1;
        }
    }
    if (mode != "listen-later") {
        std::printf("held %d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
    }
    for (;;) ::pause();
}
