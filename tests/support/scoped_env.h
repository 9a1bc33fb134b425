#pragma once

#include <optional>
#include <string>

namespace corvalt::test {

// Sets one environment variable for a test, or unsets it when given no value;
// the children of a run inherit it. The old value comes back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace corvalt::test
