#pragma once

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>

namespace corvalt {

// The gates that keep a download child from starting an entry the run has not
// let it start. After each entry the child writes a line into the entry's gate
// file (yt-dlp's --print-to-file, at the end of the one-entry playlist that
// holds it). A gate that is a named pipe holds the child there until the run
// opens it; one that is not lets it go on. The gates live in the run's
// staging, named after the child, and go with this object.
class EntryGates {
public:
    // `count` entries; `staging` is the folder the child writes its gates to.
    EntryGates(std::filesystem::path staging, int count);
    ~EntryGates();
    EntryGates(const EntryGates&) = delete;
    EntryGates& operator=(const EntryGates&) = delete;

    // The gate file's name after entry `index`, and after the whole list (-1).
    QString name(int index) const;
    // Makes the gate after entry `index` hold the child. False when the pipe
    // cannot be made; the child then goes on there unheld.
    bool close(int index);
    // Lets the child past the gate after `index`: waits for its line there,
    // asking `keep_waiting` now and then. False when the child never came, or
    // when the gate is gone or no pipe, so that it did not hold the child.
    bool open(int index, const std::function<bool()>& keep_waiting);

private:
    std::filesystem::path path(int index) const;

    std::filesystem::path staging_;
    QString prefix_;
    int count_;
};

}  // namespace corvalt
