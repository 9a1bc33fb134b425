#pragma once

#include <stdexcept>

// Raised by the progress callback once a stop was requested; it aborts the
// transfer in progress.
class DownloadCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
