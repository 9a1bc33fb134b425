#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace corvalt {

// A value shared both ways with one widget: the widget writes what the user
// types or ticks, the program writes and the widget shows it. UI thread only.
template <typename T>
class BoundValue {
public:
    explicit BoundValue(T start) : value_(std::move(start)) {}

    const T& get() const { return value_; }

    void set(T value) {
        if (value == value_) {
            return;
        }
        value_ = std::move(value);
        for (const auto& watcher : watchers_) {
            watcher(value_);
        }
    }

    // Calls `watcher` with the value now and after every change.
    void watch(std::function<void(const T&)> watcher) {
        watcher(value_);
        watchers_.push_back(std::move(watcher));
    }

private:
    T value_;
    std::vector<std::function<void(const T&)>> watchers_;
};

}  // namespace corvalt
