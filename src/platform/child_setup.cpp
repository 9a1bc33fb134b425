// Sets up a child process between fork and exec.
#include "platform/child_setup.h"

#include <sys/prctl.h>
#include <unistd.h>
#include <QProcess>
#include <csignal>

namespace corvalt::platform {

namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls.
void prepare_child(pid_t parent, ChildSetup setup) {
    if (setup.own_group) {
        setpgid(0, 0);
        // Ignored or blocked signals would survive exec.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            sigaction(signal_number, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    prctl(PR_SET_PDEATHSIG, setup.death_signal);
    if (getppid() != parent) {
        _exit(127);  // we died before the line above took hold
    }
}

}  // namespace

void set_up_child(QProcess& process, ChildSetup setup) {
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent, setup] { prepare_child(parent, setup); });
}

}  // namespace corvalt::platform
