// How a child process is set up between fork and exec.
#pragma once

class QProcess;

namespace corvalt::platform {

struct ChildSetup {
    // What the child gets when the program ends, however it ends.
    int death_signal = 0;
    // A process group of its own, with every signal at its default and none
    // blocked, so that one signal to the group reaches the child and all it
    // starts, and the signals it needs are not left ignored.
    bool own_group = false;
};

// Has `process` set up its child so before the program runs. A child whose
// parent is already gone by then ends at once.
void set_up_child(QProcess& process, ChildSetup setup);

}  // namespace corvalt::platform
