// The MP3 list's rows, drawn by a small pool of row widgets.
#include "library/mp3_rows_view.h"

#include "shell/theme.h"

#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <limits>

namespace corvalt {
namespace {

// Shows a long list through a few row widgets. A new listing, a resize and a scroll all lead to
// place_rows, which puts listing entry first + k on pool_[k] and binds it. generation_ rises with
// each listing, so an index together with a generation tells whether a widget still stands for a
// current file. Keys and clicks on the buttons come back through eventFilter and the connected
// signals to handle_key and click. A file may have no widget until it is scrolled to, so code that
// wants one calls scroll_to_show before row_holding. kNoRow marks a widget bound to no file.
constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

// A caption that gives up its width to the buttons and shortens itself in the
// middle when the row is too narrow; its text stays the whole caption.
class RowCaption : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

QPushButton* make_row_button(const QString& glyph, QWidget* parent) {
    auto* button = new QPushButton(glyph, parent);
    button->setFixedSize(30, 25);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// For display only: click uses the stored bytes, since a name that is not valid in the file
// system's encoding may not survive the way to text and back.
QString decoded(std::string_view bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

class Mp3RowsView::Row : public QFrame {
public:
    explicit Row(QWidget* parent) : QFrame(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(0);
        caption = new RowCaption(this);
        // Ignored drops the label's size hint, so a long name cannot push the buttons out.
        // Spacings and buttons take 94 pixels, which leaves the caption 306 in a row 400 wide.
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addSpacing(10);
        layout->addWidget(caption, 1);
        layout->addSpacing(10 + 2);
        play = make_row_button(QStringLiteral("\u25B6"), this);
        layout->addWidget(play);
        layout->addSpacing(2 + 5);
        remove = make_row_button(QStringLiteral("\U0001F5D1"), this);
        theme::set_button_colour(remove, QStringLiteral("red"));
        layout->addWidget(remove);
        layout->addSpacing(5);
    }

    QLabel* caption = nullptr;
    QPushButton* play = nullptr;
    QPushButton* remove = nullptr;
    // Position in the listing, meaningful only with the generation below. A hidden row keeps its
    // last values.
    std::size_t index = kNoRow;
    std::uint64_t generation = 0;
    // The file a button was pressed on: a click counts only if the row still
    // shows that file when the button is released, for the list may have
    // scrolled or been rebuilt in between.
    std::size_t pressed_index = kNoRow;
    std::uint64_t pressed_generation = 0;
};

Mp3RowsView::Mp3RowsView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("mp3_rows"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QAbstractScrollArea#mp3_rows { background: transparent; }"
                       "QPushButton { padding: 0px; min-height: 0px; }"));
}

void Mp3RowsView::set_listing(library::Mp3Listing listing) {
    // The start of the first path: "/music/a/b.mp3" with offset 7 gives "/music/". An empty
    // listing gives empty text, so emptying the list between two listings of one folder loses the
    // place.
    const auto folder_of = [](const library::Mp3Listing& l) {
        return l.paths.empty() ? std::string_view()
                               : std::string_view(l.paths.front()).substr(0, l.caption_offset);
    };
    // Re-listing the same folder (a reload, a deletion) keeps the place in the list.
    const bool same_folder = folder_of(listing_) == folder_of(listing);
    listing_ = std::move(listing);
    ++generation_;
    if (!same_folder) {
        // This can run place_rows at once through scrollContentsBy, so listing_ and generation_
        // must already be the new ones.
        verticalScrollBar()->setValue(0);
    }
    update_range();
    // Needed even after the calls above: if the scroll value stays the same, no scroll is reported
    // and the rows would keep their old files.
    place_rows();
}

QWidget* Mp3RowsView::reveal_row(std::size_t row) {
    if (row >= listing_.paths.size()) {
        return nullptr;
    }
    scroll_to_show(row);
    return row_holding(row);
}

void Mp3RowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_range();
    place_rows();
}

// The distances are not needed, as place_rows works from the scroll bar's value.
void Mp3RowsView::scrollContentsBy(int, int) {
    place_rows();
}

void Mp3RowsView::update_range() {
    const int page = viewport()->height();
    const long long total = static_cast<long long>(listing_.paths.size()) * kRowHeight;
    // With 100 files and a 300 pixel page this is 2900 - 300 = 2600; a list shorter than the page
    // gives 0. The sum is done in long long because the total can exceed an int.
    const long long maximum = std::clamp(total - page, 0LL, static_cast<long long>(INT_MAX));
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(maximum));
    bar->setPageStep(page);
    bar->setSingleStep(kRowHeight);
}

void Mp3RowsView::place_rows() {
    const int width = viewport()->width();
    const int value = verticalScrollBar()->value();
    const std::size_t first = static_cast<std::size_t>(value / kRowHeight);
    const int offset = value % kRowHeight;
    const std::size_t needed = static_cast<std::size_t>(viewport()->height() / kRowHeight) + 2;
    while (pool_.size() < needed) {
        auto* row = new Row(viewport());
        for (auto [button, which] :
             {std::pair{row->play, Button::Play}, std::pair{row->remove, Button::Delete}}) {
            button->installEventFilter(this);
            connect(button, &QPushButton::pressed, this, [this, row] {
                row->pressed_index = row->index;
                row->pressed_generation = row->generation;
            });
            connect(button, &QPushButton::clicked, this, [this, row, which = which] {
                if (row->pressed_index == row->index && row->pressed_generation == generation_) {
                    click(row->index, which);
                }
            });
        }
        // The pool grows as the view does, long after the window's Tab order
        // was set: each new row goes in after the one before it, so that Tab
        // runs down the list where it stands rather than after everything else.
        if (QWidget* previous = pool_.empty() ? tab_after_ : pool_.back()->remove) {
            QWidget::setTabOrder(previous, row->play);
            QWidget::setTabOrder(row->play, row->remove);
        }
        pool_.push_back(row);
    }
    for (std::size_t k = 0; k < pool_.size(); ++k) {
        Row* row = pool_[k];
        const std::size_t index = first + k;
        if (index >= listing_.paths.size()) {
            row->hide();
            continue;
        }
        bind(*row, index);
        row->setGeometry(0, static_cast<int>(k) * kRowHeight - offset, width, kRowHeight);
        row->show();
    }
}

void Mp3RowsView::bind(Row& row, std::size_t index) {
    // Scrolling by less than a row mostly ends here, with only the geometry to change.
    if (row.index == index && row.generation == generation_) {
        return;
    }
    row.index = index;
    row.generation = generation_;
    const QString caption = decoded(listing_.caption(index));
    row.caption->setText(caption);
    row.setAccessibleName(caption);
    // The buttons show bare glyphs, so these names carry the action and the file.
    row.play->setAccessibleName(QStringLiteral("Play ") + caption);
    row.remove->setAccessibleName(QStringLiteral("Delete ") + caption);
}

// Moves the bar no further than needed, and not at all for a row wholly in view. At value 0 and
// page 300, row 12 spans 348 to 377, so the bar goes to 77.
void Mp3RowsView::scroll_to_show(std::size_t index) {
    QScrollBar* bar = verticalScrollBar();
    const long long top = static_cast<long long>(index) * kRowHeight;
    const long long bottom = top + kRowHeight;
    const int page = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(static_cast<int>(top));
    } else if (bottom > bar->value() + page) {
        bar->setValue(static_cast<int>(std::max(0LL, bottom - page)));
    }
}

Mp3RowsView::Row* Mp3RowsView::row_holding(std::size_t index) const {
    for (Row* row : pool_) {
        // The hidden test matters: a row hidden by scrolling near the end can still carry a
        // matching index and generation.
        if (!row->isHidden() && row->index == index && row->generation == generation_) {
            return row;
        }
    }
    return nullptr;
}

std::size_t Mp3RowsView::rows_per_page() const {
    // At least 1, so that the page keys still move in a viewport lower than one row.
    return static_cast<std::size_t>(std::max(1, viewport()->height() / kRowHeight));
}

// Scrolls first, so that a widget holds the row. OtherFocusReason keeps eventFilter from scrolling
// again.
void Mp3RowsView::focus_button(std::size_t index, Button which) {
    scroll_to_show(index);
    if (Row* row = row_holding(index)) {
        (which == Button::Play ? row->play : row->remove)->setFocus(Qt::OtherFocusReason);
    }
}

void Mp3RowsView::click(std::size_t index, Button which) {
    if (index >= listing_.paths.size()) {
        return;
    }
    // A copy: the action may rebuild the list, and with it the listing.
    const Path file(listing_.paths[index]);
    const auto& action = which == Button::Play ? on_play : on_delete;
    if (action) {
        action(file);
    }
}

// Returning true keeps the key from the button, also at the list's ends where nothing moves. A
// shown row of the current generation has an index inside the listing, so count is at least 1 and
// count - 1 cannot wrap.
bool Mp3RowsView::handle_key(Row& row, Button which, int key, Qt::KeyboardModifiers modifiers) {
    const std::size_t index = row.index;
    const std::size_t count = listing_.paths.size();
    const std::size_t page = rows_per_page();
    switch (key) {
        case Qt::Key_Up:
            if (index > 0) {
                focus_button(index - 1, which);
            }
            return true;
        case Qt::Key_Down:
            if (index + 1 < count) {
                focus_button(index + 1, which);
            }
            return true;
        case Qt::Key_PageUp:
            // Compared before subtracting, as the type is unsigned: with 10 rows a page, row 25
            // goes to 15 and row 5 to 0.
            focus_button(index > page ? index - page : 0, which);
            return true;
        case Qt::Key_PageDown:
            focus_button(std::min(count - 1, index + page), which);
            return true;
        // Modifiers are not looked at, so Home and End work with or without Ctrl.
        case Qt::Key_Home:
            focus_button(0, which);
            return true;
        case Qt::Key_End:
            focus_button(count - 1, which);
            return true;
        case Qt::Key_Tab:
            // Past the last button of a row to the next row, though it may not be on screen yet.
            if (which == Button::Delete && !(modifiers & Qt::ShiftModifier) && index + 1 < count) {
                focus_button(index + 1, Button::Play);
                return true;
            }
            // Left to Qt's own focus handling, such as the step from Play to Delete within a row.
            return false;
        case Qt::Key_Backtab:
            if (which == Button::Play && index > 0) {
                focus_button(index - 1, Button::Delete);
                return true;
            }
            return false;
        // Goes straight to click, without the press and release check; Space is left to the
        // button.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            click(index, which);
            return true;
        default:
            return false;
    }
}

bool Mp3RowsView::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QPushButton*>(watched);
    Row* row = button != nullptr ? dynamic_cast<Row*>(button->parentWidget()) : nullptr;
    if (row == nullptr || row->generation != generation_) {
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    const Button which = button == row->play ? Button::Play : Button::Delete;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        return handle_key(*row, which, key->key(), key->modifiers());
    }
    if (event->type() == QEvent::FocusIn) {
        // Tabbing onto a row half out of sight brings it into view. A mouse
        // press never scrolls, so the row stays under the pointer until release.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            // Read before scrolling, which can re-bind this very widget. At height 300 and value
            // 20, row 11 is on pool_[11]; scrolling to 48 makes first 1, so pool_[10] holds it and
            // focus must move there.
            const std::size_t index = row->index;
            scroll_to_show(index);
            Row* holder = row_holding(index);
            if (holder != nullptr && holder != row) {
                (which == Button::Play ? holder->play : holder->remove)
                    ->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace corvalt
