/*
 * Implements FilePicking with a QFileDialog that opens without blocking, deletes itself on close
 * and reports through its finished signal. makeDialogFilePicker returns one such picker tied to a
 * start folder.
 */
#include "OculantUI/Settings/FilePicking.h"

#include <QFileDialog>
#include <utility>

namespace oculant {
namespace {

class DialogFilePicker final : public FilePicking {
public:
    explicit DialogFilePicker(std::filesystem::path startFolder) : m_startFolder(std::move(startFolder)) {}

    void pick(QWidget* parent, FilePickerRequest request,
              std::function<void(std::optional<std::filesystem::path>)> done) override {
        auto* dialog = new QFileDialog(parent, request.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // With no parent there is no window to be modal over, so the dialog blocks the whole
        // application instead.
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        const bool save = request.mode == FilePickerRequest::Mode::save;
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Open panels accept only an existing file; save panels accept any name, new or existing.
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The proposed name below is taken within this folder.
        if (!m_startFolder.empty())
            dialog->setDirectory(QString::fromStdString(m_startFolder.string()));
        if (!request.nameFilters.isEmpty())
            dialog->setNameFilters(request.nameFilters);
        if (save && !request.proposedName.isEmpty())
            dialog->selectFile(request.proposedName);
        // One answer whichever way the dialog ends: a choice, a cancel, or being closed.
        auto answer = std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(done));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            if (!*answer)
                return;
            auto reply = std::exchange(*answer, nullptr);
            const QStringList chosen = dialog->selectedFiles();
            // Only an accepted dialog with a selection yields a path, the first selected file;
            // everything else reports nothing.
            if (result == QDialog::Accepted && !chosen.isEmpty())
                reply(std::filesystem::path(chosen.front().toStdString()));
            else
                reply(std::nullopt);
        });
        dialog->open();
    }

private:
    std::filesystem::path m_startFolder;
};

} // namespace

std::shared_ptr<FilePicking> makeDialogFilePicker(std::filesystem::path startFolder) {
    return std::make_shared<DialogFilePicker>(std::move(startFolder));
}

} // namespace oculant
