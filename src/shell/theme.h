#pragma once

class QApplication;
class QPushButton;
class QString;

namespace corvalt::theme {

// The dark appearance with blue accents, applied to every widget. Call before
// any window exists.
void apply_dark_blue(QApplication& app);

// Gives one button its own fill colour (a hexadecimal RGB value or a colour name);
// the hover shade is derived from it.
void set_button_colour(QPushButton* button, const QString& colour);

// Marks a frame as a panel of the theme, optionally with its own fill colour.
inline constexpr const char* kPanelColour = "#2b2b2b";
inline constexpr const char* kButtonColour = "#1f538d";

}  // namespace corvalt::theme
