#pragma once

#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace corvalt {

// The local path of the one folder a drop carries; nothing for files, several
// items, or anything else.
std::optional<QString> dropped_folder(const QMimeData* data);
// The one web address (http or https) a drop carries, as a link or as text.
std::optional<QString> dropped_address(const QMimeData* data);

using DropReader = std::function<std::optional<QString>(const QMimeData*)>;

// Makes `widget` take the drops that `read` finds a text in, and hand that text
// to `take`; every other drop is refused, also those the widget would take by
// itself (a line edit takes any text).
void take_drops(QWidget* widget, DropReader read, std::function<void(const QString&)> take);

}  // namespace corvalt
