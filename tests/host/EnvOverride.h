/*
 * Records a variable's old value before each change and restores it in the destructor, so the
 * object must live as long as the settings are needed.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Sets or clears environment variables for one test and puts the old values back afterwards.
class EnvOverride {
public:
    EnvOverride() = default;
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    ~EnvOverride()
    {
        // Newest first, so a name changed twice ends at its original: if X was unset, then set to
        // 1 and to 2, it returns to 1 and is then unset.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        // Copied, as a later setenv may invalidate the pointer from getenv; nullopt keeps an unset
        // variable apart from an empty one.
        _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};
