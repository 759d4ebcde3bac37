// An environment variable set, or removed, for a scope; the previous value comes back after it.
#pragma once

#include <optional>
#include <string>

namespace tellan::test {

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value);
    ScopedEnv(const char* name, std::nullopt_t); // unset for the scope
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace tellan::test
