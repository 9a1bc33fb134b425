// Widgets that take only the drops meant for them: folders, web addresses.
#include "shell/drop_target.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

namespace corvalt {

namespace {

bool is_web(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

class DropFilter : public QObject {
public:
    DropFilter(QWidget* widget, DropReader read, std::function<void(const QString&)> take)
        : QObject(widget), read_(std::move(read)), take_(std::move(take)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (read_(drag->mimeData())) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (const auto text = read_(drop->mimeData())) {
                    drop->acceptProposedAction();
                    take_(*text);
                } else {
                    drop->ignore();
                }
                return true;
            }
            default:
                return false;
        }
    }

private:
    DropReader read_;
    std::function<void(const QString&)> take_;
};

}  // namespace

std::optional<QString> dropped_folder(const QMimeData* data) {
    if (data == nullptr || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = data->urls().front().toLocalFile();
    if (!QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> dropped_address(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (urls.size() == 1 && is_web(urls.front())) {
            return urls.front().toString();
        }
        return std::nullopt;
    }
    const QString text = data->text().trimmed();
    if (text.contains(QLatin1Char('\n')) || !is_web(QUrl(text, QUrl::StrictMode))) {
        return std::nullopt;
    }
    return text;
}

void take_drops(QWidget* widget, DropReader read, std::function<void(const QString&)> take) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(new DropFilter(widget, std::move(read), std::move(take)));
}

}  // namespace corvalt
