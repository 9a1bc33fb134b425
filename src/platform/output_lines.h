// Splits a child's output into lines as it arrives.
#pragma once

#include <QByteArray>

namespace corvalt::platform {

// Appends `chunk` to `pending` and calls `each` for every complete line in it,
// without its "\n" or "\r\n"; the unfinished last line stays in `pending` for
// the next read.
template <typename Each>
void split_lines(QByteArray& pending, const QByteArray& chunk, Each&& each) {
    pending.append(chunk);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        QByteArray line = pending.mid(start, end - start);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        start = end + 1;
        each(line);
    }
    pending.remove(0, start);
}

}  // namespace corvalt::platform
