#pragma once

#include <QString>

namespace corvalt {

// The save path's start value: "~/Downloads" with "~" replaced by `home`
// (a separator at its end dropped first); unchanged when there is no home.
QString default_save_path(const QString& home);

// The user's home folder from the environment, or empty when it is not known.
QString user_home_folder();

}  // namespace corvalt
