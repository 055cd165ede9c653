/*
 * Tests the dialog-based file picker, which opens a window-modal file dialog over an owner widget
 * and reports the chosen path, or nothing, through a callback. `openPanel` finds the single dialog
 * after events have run, and each test then accepts or rejects it. Checks cover the dialog's mode,
 * that the callback runs exactly once, that the dialog deletes itself afterwards, and the folder
 * the dialog starts in.
 */
#include "OculantUI/Settings/FilePicking.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct Answer {
    // Counts callback calls, so a second answer would show as 2.
    int calls = 0;
    std::optional<std::filesystem::path> path;
};

QFileDialog* openPanel(QWidget& owner) {
    // Events are handled first, so the picker's dialog has been created under the owner before the
    // search.
    QApplication::processEvents();
    const auto panels = owner.findChildren<QFileDialog*>();
    // Any number of dialogs other than one gives null, which fails the caller's `ASSERT_TRUE`.
    return panels.size() == 1 ? panels.front() : nullptr;
}

} // namespace

// The panel is window-modal over its owner and answers once, whichever way it ends; it is
// gone afterwards.
TEST(DialogFilePicker, AnswersOnceWithTheChoiceOrNothing) {
    TempDir folder;
    const auto chosen = folder.path() / "Oculant-history.json";
    QWidget owner;
    owner.show();
    const auto picker = makeDialogFilePicker(folder.path());

    struct Case {
        const char* name;
        FilePickerRequest::Mode mode;
        bool accept;
    };
    for (const Case& c : {Case{"save, chosen", FilePickerRequest::Mode::save, true},
                          Case{"save, cancelled", FilePickerRequest::Mode::save, false},
                          Case{"open, cancelled", FilePickerRequest::Mode::open, false}}) {
        SCOPED_TRACE(c.name);
        Answer answer;
        picker->pick(&owner,
                     FilePickerRequest{c.mode, QStringLiteral("Export"), QStringLiteral("Oculant-history.json"),
                                       {QStringLiteral("JSON (*.json)")}},
                     [&answer](std::optional<std::filesystem::path> path) {
                         ++answer.calls;
                         answer.path = std::move(path);
                     });
        // `QPointer` becomes null when the dialog is deleted, which the last check of each case
        // relies on.
        QPointer<QFileDialog> panel = openPanel(owner);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->acceptMode(),
                  c.mode == FilePickerRequest::Mode::save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(answer.calls, 0) << "the page hears nothing until the panel ends";
        if (c.accept) {
            // Accepting requires a selected file, so the test points the dialog at the folder and
            // selects the chosen path before accepting.
            panel->setDirectory(QString::fromStdString(folder.path().string()));
            panel->selectFile(QString::fromStdString(chosen.string()));
            static_cast<QDialog*>(panel.data())->accept();
        } else {
            panel->reject();
        }
        QApplication::processEvents();
        // `deleteLater` only takes effect when deferred deletes are delivered, which this forces
        // before the dialog is checked as gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answer.calls, 1);
        // An accepted dialog answers with the chosen path, and a cancelled one with `nullopt`.
        EXPECT_EQ(answer.path, c.accept ? std::optional(chosen) : std::nullopt);
        EXPECT_TRUE(panel.isNull()) << "the panel deletes itself";
    }
}

// Panels start in the folder the picker was made with (the application gives it the user's home
// folder), not in the working directory; a save panel proposes its name there.
TEST(DialogFilePicker, PanelsStartInTheGivenFolder) {
    TempDir home;
    // Canonical paths are compared because the temporary folder and the dialog may spell the same
    // folder differently, for example through symlinks.
    const auto start = std::filesystem::canonical(home.path());
    // The folder must differ from the working directory; otherwise starting in the working
    // directory would also pass.
    ASSERT_NE(start, std::filesystem::canonical(std::filesystem::current_path()));
    QWidget owner;
    owner.show();
    const auto picker = makeDialogFilePicker(home.path());
    for (const auto mode : {FilePickerRequest::Mode::open, FilePickerRequest::Mode::save}) {
        const bool save = mode == FilePickerRequest::Mode::save;
        SCOPED_TRACE(save ? "save" : "open");
        int answers = 0;
        picker->pick(&owner, FilePickerRequest{mode, QStringLiteral("Choose"), QStringLiteral("oculant-history.json"), {}},
                     [&answers](std::optional<std::filesystem::path>) { ++answers; });
        QPointer<QFileDialog> panel = openPanel(owner);
        ASSERT_TRUE(panel);
        EXPECT_EQ(std::filesystem::canonical(panel->directory().absolutePath().toStdString()), start);
        if (save) {
            const QStringList proposed = panel->selectedFiles();
            ASSERT_FALSE(proposed.isEmpty());
            // The proposed file's parent is the given folder, so the suggested name is placed
            // there.
            EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(proposed.front().toStdString()).parent_path()), start);
        }
        panel->reject();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Cancelling still answers exactly once.
        EXPECT_EQ(answers, 1);
    }
}
