#pragma once

#include <QSize>

namespace corvalt {

// A widget that asks its layout for a given width or height (0 keeps the
// widget's own), as a layout's "width 500" means: the size it asks for, which a
// widget that fills its panel may exceed when there is room.
template <typename Widget>
class Sized : public Widget {
public:
    using Widget::Widget;

    void ask_for(int width, int height = 0) {
        width_ = width;
        height_ = height;
        this->updateGeometry();
    }

    QSize sizeHint() const override {
        QSize hint = Widget::sizeHint();
        if (width_ > 0) {
            hint.setWidth(width_);
        }
        if (height_ > 0) {
            hint.setHeight(height_);
        }
        return hint;
    }

private:
    int width_ = 0;
    int height_ = 0;
};

}  // namespace corvalt
