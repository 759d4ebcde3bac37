/*
 * Saves a variable's current value in the unsetting constructor, to which the setting one
 * delegates first, so the destructor can put it back or remove the variable.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace tellan::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, std::nullopt)
{
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, std::nullopt_t) : m_name(name)
{
    if (const char* old = std::getenv(name)) m_old = old;
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else ::unsetenv(m_name.c_str());
}

} // namespace tellan::test
