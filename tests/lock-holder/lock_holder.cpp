// Holds a profile as a running launcher does, for the tests of the lock:
//   zg-lock-holder FOLDER hold|listen PARENT [ANSWER_AFTER_MS]
// takes the lock of FOLDER, listens for later launchers when told "listen" (answering each
// ask ANSWER_AFTER_MS late, as a launcher busy for a while does), prints "held PID" and waits
// to be ended. It prints "refused MESSAGE" and exits 1 when it can't.
// It ends with PARENT, the test that started it, so a test killed at its limit leaves no
// holder behind.
#include "platform/desktop/instance_lock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using zg::platform::desktop::InstanceLock;

int main(int argc, char** argv) {
    if ((argc != 4 && argc != 5) || (std::strcmp(argv[2], "hold") != 0 && std::strcmp(argv[2], "listen") != 0)) {
        std::fprintf(stderr, "usage: zg-lock-holder FOLDER hold|listen PARENT [ANSWER_AFTER_MS]\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(std::atol(argv[3]))) return 3;
    auto lock = InstanceLock::acquire(argv[1]);
    if (!lock) {
        std::printf("refused %s\n", lock.error().message.c_str());
        return 1;
    }
    if (std::strcmp(argv[2], "listen") == 0) {
        const int answerAfterMs = argc == 5 ? std::atoi(argv[4]) : 0;
        auto listening = (*lock)->listen([answerAfterMs] {
            if (answerAfterMs > 0) ::poll(nullptr, 0, answerAfterMs);
        });
        if (!listening) {
            std::printf("refused %s\n", listening.error().message.c_str());
            return 1;
        }
    }
    std::printf("held %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::pause();
}
