#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "app/program.h"

namespace qb {

void EndBySignal(int sig) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // A signal whose default action does not end the process.
    std::exit(128 + sig);
}

}  // namespace qb
