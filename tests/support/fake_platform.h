#pragma once

#include "platform/browser.h"
#include "platform/dialogs.h"

#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace corvalt::test {

// Dialogs with scripted answers, so that no test blocks on a modal dialog. Every
// call is recorded; a chooser with no answer queued is cancelled.
class ScriptedDialogs final : public platform::Dialogs {
public:
    struct Box {
        QString kind;  // "info" or "error"
        QString title;
        QString text;
        bool operator==(const Box&) const = default;
    };
    struct Chooser {
        QString kind;  // "folder" or "file"
        QString title;
        QString start_or_filter;
    };

    std::deque<std::optional<QString>> answers;
    std::vector<Box> boxes;
    std::vector<Chooser> choosers;

    std::optional<QString> choose_folder(QWidget*, const QString& start_folder) override {
        choosers.push_back({QStringLiteral("folder"), QString(), start_folder});
        return next_answer();
    }
    std::optional<QString> choose_open_file(QWidget*, const QString& title,
                                            const QString& filter) override {
        choosers.push_back({QStringLiteral("file"), title, filter});
        return next_answer();
    }
    void show_info(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("info"), title, text});
    }
    void show_error(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("error"), title, text});
    }

private:
    std::optional<QString> next_answer() {
        if (answers.empty()) {
            return std::nullopt;
        }
        const bool chosen = answers.front().has_value();
        const QString answer = chosen ? *answers.front() : QString();
        answers.pop_front();
        if (!chosen) {
            return std::nullopt;
        }
        return answer;
    }
};

// A browser that records the addresses it was asked to open.
class RecordingBrowser final : public platform::Browser {
public:
    std::vector<QUrl> opened;
    void open_url(const QUrl& url) override { opened.push_back(url); }
};

}  // namespace corvalt::test
