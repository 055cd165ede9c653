/*
 * Remembers a variable's value the first time set or unset touches it, and the destructor puts
 * every remembered value back, setting or unsetting as it was.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace oculant::test {

// Sets or clears environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

  private:
    void save(const std::string& name) {
        // Only the first value is kept, so setting a variable twice still restores the one from
        // before the first change.
        if (m_saved.count(name))
            return;
        const char* value = std::getenv(name.c_str());
        // A variable that was absent is saved as nullopt, so the destructor unsets it rather than
        // setting it empty.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace oculant::test
