// The window's dark theme with blue accents.
#include "shell/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>

namespace corvalt::theme {
namespace {

// Gives the whole application its dark look in three layers: the Fusion style, a palette, and a
// style sheet filled in from the colour constants here and in the header. The palette and the
// sheet draw on the same constants, so a change to one of them reaches both. set_button_colour
// then overrides the fill of a single button with a sheet of its own, which takes precedence over
// the application's.
constexpr auto kWindow = "#242424";
constexpr auto kText = "#DCE4EE";
constexpr auto kButtonHover = "#14375e";
constexpr auto kEntry = "#343638";
constexpr auto kEntryBorder = "#565B5E";
constexpr auto kTrough = "#4A4D50";

QString style_sheet() {
    return QStringLiteral(R"(
QWidget { color: %1; }
QMainWindow, QDialog { background-color: %2; }
QFrame[panel="true"] { background-color: %3; border-radius: 6px; }
QFrame[panel="transparent"] { background-color: transparent; }
QPushButton {
    background-color: %4; color: %1; border: none; border-radius: 6px;
    padding: 4px 10px; min-height: 20px;
}
QPushButton:hover { background-color: %5; }
QPushButton:focus { outline: none; border: 1px solid %1; }
QLineEdit {
    background-color: %6; border: 2px solid %7; border-radius: 6px;
    padding: 3px 6px; min-height: 20px; selection-background-color: %4;
}
QPlainTextEdit {
    background-color: #1d1e1e; border: 1px solid #1d1e1e; border-radius: 6px; padding: 3px;
}
QPlainTextEdit:focus { border-color: %1; }
QProgressBar {
    background-color: %8; border: none; border-radius: 4px; max-height: 8px; min-height: 8px;
}
QProgressBar::chunk { background-color: %4; border-radius: 4px; }
QComboBox {
    background-color: %4; color: %1; border: none; border-radius: 6px;
    padding: 3px 10px; min-height: 20px;
}
QComboBox:hover { background-color: %5; }
QComboBox:focus { border: 1px solid %1; }
QComboBox QAbstractItemView {
    background-color: %6; border: 1px solid %7; selection-background-color: %4; outline: none;
}
QCheckBox::indicator {
    width: 20px; height: 20px; border: 2px solid %4; border-radius: 6px; background: transparent;
}
QCheckBox::indicator:checked { background-color: %4; }
QCheckBox::indicator:focus { border-color: %1; }
QSlider::groove:horizontal { height: 6px; background: %8; border-radius: 3px; }
QSlider::sub-page:horizontal { background: #AAB0B5; border-radius: 3px; }
QSlider::handle:horizontal {
    background: %4; width: 16px; height: 16px; margin: -5px 0; border-radius: 8px;
}
QSlider::handle:horizontal:hover { background: %5; }
QSlider:focus { border: 1px solid %1; border-radius: 4px; }
QScrollArea, QListView { background-color: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 12px; }
QScrollBar::handle:vertical { background: #6B6B6B; border-radius: 6px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)")
        .arg(QLatin1String(kText), QLatin1String(kWindow), QLatin1String(kPanelColour),
             QLatin1String(kButtonColour), QLatin1String(kButtonHover), QLatin1String(kEntry),
             QLatin1String(kEntryBorder), QLatin1String(kTrough));
}

}  // namespace

void apply_dark_blue(QApplication& app) {
    // The application takes ownership of the style object, so it is not deleted here.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Roles not set below keep the values of a default palette. The palette colours what the style
    // sheet has no rule for.
    QPalette palette;
    const QColor window = QColor::fromString(QLatin1String(kWindow));
    const QColor text = QColor::fromString(QLatin1String(kText));
    const QColor accent = QColor::fromString(QLatin1String(kButtonColour));
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor::fromString(QLatin1String(kEntry)));
    palette.setColor(QPalette::AlternateBase, QColor::fromString(QLatin1String(kPanelColour)));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, accent);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, QColor::fromString(QLatin1String(kPanelColour)));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#9A9A9A")));
    app.setPalette(palette);
    app.setStyleSheet(style_sheet());
}

void set_button_colour(QPushButton* button, const QString& colour) {
    const QColor fill = QColor::fromString(colour);
    // The button's sheet names the fill alone, so radius, padding and text colour still come from
    // the application's sheet. The hover shade is the fill with its HSV value divided by 1.4:
    // "#8c0000" has the value 140 and becomes "#640000", which has 100. name() writes both colours
    // as "#rrggbb", whatever form the caller used.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }"
                                         "QPushButton:hover { background-color: %2; }")
                              .arg(fill.name(), fill.darker(140).name()));
}

}  // namespace corvalt::theme
