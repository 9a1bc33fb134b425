#pragma once

#include <functional>

class QMainWindow;

namespace corvalt {

// The main window's own keys: Space plays or pauses (`play_pause`) wherever
// the focus is not in a text field or on a button, which take Space for
// themselves; Ctrl+Q closes the window as its close button does.
void add_window_keys(QMainWindow* window, std::function<void()> play_pause);

}  // namespace corvalt
