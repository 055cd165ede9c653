#pragma once

// Whether the files and folders our code makes keep their modes whatever the umask, and stay
// usable by their owner: a table of the kinds of file, each made and used through our code by an
// ordinary user (support/Unprivileged.h), first under a umask that takes the owner's write
// permission away, then again under an ordinary one.

#include "support/Unprivileged.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace oculant::test {

// A file or folder a row makes below the test's root, and the mode it must have.
struct MadePath {
    std::string path;
    unsigned mode;
    // A lock file (or a folder) whose mode a later run puts right when its owner left it
    // otherwise, also one its owner can no longer open.
    bool repaired = false;
};

// One kind of file: how our code makes and uses it (throws when that fails; `run` counts the
// runs from 1, each a new process), and what it leaves behind.
struct StateFileRow {
    std::string name;
    std::function<void(const std::filesystem::path& root, int run)> use;
    std::vector<MadePath> made;
};

// Throws `what` unless `ok`: for the rows' checks.
inline void require(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

inline std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// Runs every row once in one child process of the ordinary user with `mask`; returns the
// failures, one line each, or "" when every row went well.
inline std::string useAsOrdinaryUser(const std::vector<StateFileRow>& rows, const std::filesystem::path& root,
                                     mode_t mask, int run) {
    const auto result = runAsUnprivilegedUser(mask, [&](int report) {
        int failures = 0;
        for (const StateFileRow& row : rows) {
            try {
                row.use(root, run);
            } catch (const std::exception& error) {
                reportLine(report, row.name + ": " + error.what());
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    });
    if (!result.switched)
        return "the child did not become the ordinary user\n";
    if (result.status != 0 && result.report.empty())
        return "the child ended with status " + std::to_string(result.status) + "\n";
    return result.report;
}

// Every file and folder the rows made has its mode and belongs to the ordinary user.
inline void expectModes(const std::vector<StateFileRow>& rows, const std::filesystem::path& root,
                        const std::string& when) {
    for (const StateFileRow& row : rows) {
        for (const MadePath& made : row.made) {
            struct stat info {};
            ASSERT_EQ(::lstat((root / made.path).c_str(), &info), 0)
                << row.name << ": " << made.path << " " << when;
            EXPECT_EQ(octal(info.st_mode & 07777), octal(made.mode))
                << row.name << ": " << made.path << " " << when;
            EXPECT_EQ(info.st_uid, unprivilegedUser) << row.name << ": " << made.path;
        }
    }
}

// The whole trial in `root`, a fresh folder the caller handed to the ordinary user: a first run
// under umask 0277, a later one under 022, then runs that find the repaired files left with a
// mode their owner cannot open (0400, 0000) or another one (0644).
inline void expectUmaskProof(const std::vector<StateFileRow>& rows, const std::filesystem::path& root) {
    int run = 1;
    EXPECT_EQ(useAsOrdinaryUser(rows, root, 0277, run++), "") << "the first run, under umask 0277";
    expectModes(rows, root, "after the run under umask 0277");

    EXPECT_EQ(useAsOrdinaryUser(rows, root, 022, run++), "") << "a later run, under umask 022";
    expectModes(rows, root, "after a later run under umask 022");

    for (const unsigned left : {0400u, 0000u, 0644u}) {
        for (const StateFileRow& row : rows) {
            for (const MadePath& made : row.made) {
                if (made.repaired) {
                    ASSERT_EQ(::chmod((root / made.path).c_str(), left), 0) << made.path;
                }
            }
        }
        EXPECT_EQ(useAsOrdinaryUser(rows, root, left == 0000u ? 0277 : 022, run++), "")
            << "a run that found mode " << octal(left);
        expectModes(rows, root, "after a run that found mode " + octal(left));
    }
}

} // namespace oculant::test
