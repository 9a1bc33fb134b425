#pragma once

#include <QString>

namespace corvalt {

// The save path's start value: "~/Downloads" with "~" replaced by `home`
// (a separator at its end dropped first); unchanged when there is no home.
QString default_save_path(const QString& home);

// The user's home folder from the environment, or empty when it is not known.
QString user_home_folder();

// Where the user's programs keep their configuration when it is not in
// ~/.config ($XDG_CONFIG_HOME, when it is an absolute path), or empty.
QString user_config_folder();

}  // namespace corvalt
