#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace oculant;

// The record holds exactly the variables it names, unset ones absent and empty ones kept, and
// gives each back by its name.
TEST(UserEnvironment, ReadsItsVariablesAndGivesThemBackByName) {
    const std::map<std::string, std::string> variables{
        {"HOME", "/home/u"},      {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "relative"},
        {"XDG_RUNTIME_DIR", ""},  {"TZ", "Europe/Berlin"},    {"LC_ALL", "de_DE.UTF-8"},
        {"LANG", "C"},            {"PATH", "/bin:/usr/bin"},  {"OCULANT_STATE_DIR", "/state"},
    };
    const auto user = UserEnvironment::from([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(user, (UserEnvironment{.home = "/home/u",
                                     .dataHome = "/data",
                                     .configHome = "relative",
                                     .runtimeDirectory = "",
                                     .timeZone = "Europe/Berlin",
                                     .allLocale = "de_DE.UTF-8",
                                     .language = "C",
                                     .path = "/bin:/usr/bin"}));
    for (const auto& [name, value] : variables) {
        if (name.starts_with("OCULANT_")) {
            EXPECT_EQ(user.variable(name), nullptr) << name;
            continue;
        }
        ASSERT_NE(user.variable(name), nullptr) << name;
        EXPECT_EQ(std::string(user.variable(name)), value) << name;
    }
    EXPECT_EQ(user.variable("LC_TIME"), nullptr);
    EXPECT_EQ(user.variable("LC_COLLATE"), nullptr);
}

// HOME counts only when absolute, else the account's entry; XDG_DATA_HOME only when absolute,
// else the home's ~/.local/share.
TEST(UserEnvironment, HomeAndDataFoldersKeepTheirFallbacks) {
    const passwd* entry = ::getpwuid(::getuid());
    const std::optional<std::filesystem::path> account =
        entry && entry->pw_dir && *entry->pw_dir == '/' ? std::optional<std::filesystem::path>(entry->pw_dir)
                                                         : std::nullopt;
    const struct {
        UserEnvironment user;
        std::optional<std::filesystem::path> home;
        std::optional<std::filesystem::path> data;
    } cases[] = {
        {{.home = "/home/u", .dataHome = "/data/u"}, "/home/u", "/data/u"},
        {{.home = "/home/u", .dataHome = "relative"}, "/home/u", "/home/u/.local/share"},
        {{.home = "/home/u", .dataHome = ""}, "/home/u", "/home/u/.local/share"},
        {{.home = "/home/u"}, "/home/u", "/home/u/.local/share"},
        {{.home = "relative"}, account, account ? std::optional(*account / ".local" / "share") : std::nullopt},
        {{}, account, account ? std::optional(*account / ".local" / "share") : std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(homeDirectory(c.user), c.home) << c.user.home.value_or("unset");
        EXPECT_EQ(userDataFolder(c.user), c.data) << c.user.home.value_or("unset");
    }
}

// The collation locale is the first of LC_ALL, LC_COLLATE and LANG that is set and not empty;
// "C" and "POSIX" name the root order, as does no locale at all.
TEST(NameCollator, TakesTheLocaleFromTheEnvironmentItIsGiven) {
    const struct {
        UserEnvironment user;
        bool swedishOrder; // "z" before "ö", as Swedish sorts it; elsewhere "ö" goes with "o"
    } cases[] = {
        {{.allLocale = "sv_SE.UTF-8"}, true},
        {{.allLocale = "", .collationLocale = "sv_SE", .language = "en_US"}, true},
        {{.allLocale = "en_US.UTF-8", .collationLocale = "sv_SE"}, false},
        {{.language = "sv_SE.UTF-8"}, true},
        {{.allLocale = "C", .language = "sv_SE"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        const NameCollator collator(c.user);
        EXPECT_EQ(collator.less("z", "\u00F6"), c.swedishOrder) << c.user.allLocale.value_or("-") << " "
                                                                  << c.user.collationLocale.value_or("-") << " "
                                                                  << c.user.language.value_or("-");
        EXPECT_TRUE(collator.less("a", "B"));
        EXPECT_TRUE(collator.less("Disk 2", "Disk 10"));
    }
}
