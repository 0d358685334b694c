// Sets or unsets one environment variable for a scope and puts back what was there before
// (set to its old value, or unset) when the scope ends.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace kem::test {

class ScopedEnv {
public:
    // A null `value` unsets the variable for the scope.
    ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str()))
            old_ = old;
        set(value);
    }
    ScopedEnv(std::string name, const std::string& value)
        : ScopedEnv(std::move(name), value.c_str()) {}
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) const {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
        // The C library keeps the zone it read last; code that calls localtime() without
        // tzset() after the scope must see the old zone again.
        if (name_ == "TZ")
            ::tzset();
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kem::test
