#pragma once

#include "library/mp3_scan.h"

#include <QAbstractScrollArea>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QPushButton;

namespace corvalt {

// The rows of the MP3 list: a pool of real row widgets, only as many as the
// viewport shows, each re-bound to the file at its position as the list
// scrolls. The list's length costs only its paths, never widgets.
//
// Keyboard: Tab and Shift+Tab walk through every row's two buttons, scrolling
// as they go; Up and Down move to the same button of the row above or below;
// Page Up, Page Down, Ctrl+Home and Ctrl+End jump; Space or Enter clicks.
class Mp3RowsView : public QAbstractScrollArea {
public:
    using Path = std::filesystem::path;

    explicit Mp3RowsView(QWidget* parent = nullptr);

    void set_listing(library::Mp3Listing listing);
    const library::Mp3Listing& listing() const { return listing_; }
    QWidget* reveal_row(std::size_t row);

    std::function<void(const Path&)> on_play;
    std::function<void(const Path&)> on_delete;
    // Where Tab comes to the rows from: the rows' buttons follow `widget` in
    // the window's Tab order, whenever they are made. Set before the rows are shown.
    void tab_after(QWidget* widget) { tab_after_ = widget; }

    static constexpr int kRowHeight = 29;  // a 25 pixel button with 2 above and below

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Button { Play, Delete };
    class Row;

    void update_range();
    void place_rows();
    void bind(Row& row, std::size_t index);
    void scroll_to_show(std::size_t index);
    void focus_button(std::size_t index, Button which);
    void click(std::size_t index, Button which);
    bool handle_key(Row& row, Button which, int key, Qt::KeyboardModifiers modifiers);
    Row* row_holding(std::size_t index) const;
    std::size_t rows_per_page() const;

    library::Mp3Listing listing_;
    std::uint64_t generation_ = 0;  // changes with every listing, so that rows re-bind
    std::vector<Row*> pool_;
    QWidget* tab_after_ = nullptr;
};

}  // namespace corvalt
