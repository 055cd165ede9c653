/*
 * Shows the running applications' bundle identifiers in a window-modal list dialog and reports the
 * pick through a callback. choose() takes the set from `running` and sorts it with a NameCollator
 * built from the user environment. It then fills a QListWidget, or puts a note in place of the
 * list when nothing is listed. The dialog opens with open(), so choose() returns at once. Its
 * finished signal reads the current row, schedules the dialog's deletion and calls `done`.
 */
#include "OculantUI/Triggers/ApplicationChoosing.h"

#include "OculantPlatform/Foundation/NameCollator.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace oculant {

namespace {

class RunningApplicationChooser final : public ApplicationChoosing {
public:
  RunningApplicationChooser(std::function<std::set<std::string>()> running, UserEnvironment user)
      : m_running(std::move(running)), m_user(std::move(user)) {}

  void choose(QWidget* parent, std::function<void(std::optional<std::string>)> done) override {
      std::vector<std::string> bundles;
      // An empty `running` function leaves `bundles` empty, which takes the note path below
      // instead of failing.
      if (m_running) {
          const auto running = m_running();
          bundles.assign(running.begin(), running.end());
      }
      const NameCollator collator(m_user);
      // stable_sort keeps the set's own string order between names the collator ranks equal.
      std::stable_sort(bundles.begin(), bundles.end(),
                       [&](const std::string& a, const std::string& b) { return collator.less(a, b); });

      auto* dialog = new QDialog(parent);
      dialog->setObjectName(QStringLiteral("applicationChooser"));
      dialog->setWindowTitle(QStringLiteral("Choose app"));
      dialog->setWindowModality(Qt::WindowModal);
      auto* layout = new QVBoxLayout(dialog);
      auto* list = new QListWidget(dialog);
      list->setObjectName(QStringLiteral("applicationList"));
      for (const auto& bundle : bundles)
          list->addItem(QString::fromStdString(bundle));
      auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
      // OK stays off until a row becomes current, so an accepted dialog normally has an item; the
      // finished handler still checks for one.
      buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
      if (bundles.empty()) {
          auto* none =
              new QLabel(QStringLiteral("No running applications are listed. Application conditions need "
                                        "the simulated Mac on this system."),
                         dialog);
          none->setObjectName(QStringLiteral("noApplications"));
          none->setWordWrap(true);
          layout->addWidget(none);
          list->hide();
      }
      layout->addWidget(list);
      layout->addWidget(buttons);
      QObject::connect(list, &QListWidget::currentRowChanged, dialog,
                       [buttons](int row) { buttons->button(QDialogButtonBox::Ok)->setEnabled(row >= 0); });
      // A double-click on a row accepts the dialog directly, without going through the OK button.
      QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
      QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
      QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
      QObject::connect(dialog, &QDialog::finished, dialog,
                       [dialog, list, done = std::move(done)](int result) {
                           std::optional<std::string> chosen;
                           if (result == QDialog::Accepted && list->currentItem())
                               chosen = list->currentItem()->text().toStdString();
                           // deleteLater rather than delete, because the dialog is still emitting
                           // finished while this runs; `done` is called after the deletion is
                           // scheduled.
                           dialog->deleteLater();
                           done(chosen);
                       });
      dialog->open();
    }

  private:
    std::function<std::set<std::string>()> m_running;
    UserEnvironment m_user;
};

} // namespace

std::shared_ptr<ApplicationChoosing>
makeRunningApplicationChooser(std::function<std::set<std::string>()> running, UserEnvironment user) {
    return std::make_shared<RunningApplicationChooser>(std::move(running), std::move(user));
}

} // namespace oculant
