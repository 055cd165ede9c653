#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace oculant {

// What a file panel asks the user for.
struct FilePickerRequest {
    enum class Mode { open, save };
    Mode mode = Mode::open;
    QString title;
    // Save panels only: the file name proposed to the user.
    QString proposedName;
    // Qt name filters, such as "JSON (*.json)"; empty offers every file.
    QStringList nameFilters;
};

// Open and save panels of the settings pages. Pages never run a panel modally themselves: the
// answer comes back later on the main thread, after the page may have gone, so `done` must
// check what it captured.
// Real implementation: `makeDialogFilePicker(home)` (a window-modal QFileDialog opened with open()).
// No stand-in: Qt always has the dialog. Fake: `FakeFilePicker` in tests/support/FakeFilePicker.h.
class FilePicking {
public:
    virtual ~FilePicking() = default;
    // Shows the panel window-modally over `parent` and calls `done` exactly once, on the main
    // thread, with the chosen path, or with nothing when the user cancelled.
    virtual void pick(QWidget* parent, FilePickerRequest request,
                      std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

// Panels that start in `startFolder`, the user's home folder (an empty path leaves the choice to
// Qt, which starts in the working directory).
std::shared_ptr<FilePicking> makeDialogFilePicker(std::filesystem::path startFolder);

} // namespace oculant
