/*
 * Opens message boxes without a nested event loop and keeps each one in a guarded pointer with its
 * question key. Boxes delete themselves on close, so the list is pruned of null entries before
 * each present, and the destructor deletes any still alive. When a box finishes, its callback
 * receives the clicked button's index. current and openCount look only at visible boxes.
 */
#include "OculantUI/Shell/AlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace oculant {

AlertPresenter::~AlertPresenter() {
    for (const auto& open : m_open)
        delete open.box.data();
}

bool AlertPresenter::present(const Alert& alert, std::function<void(int)> done, const std::string& question) {
    // Drops entries whose boxes were already deleted on close, so the duplicate check looks only
    // at live boxes.
    std::erase_if(m_open, [](const Open& open) { return open.box.isNull(); });
    if (!question.empty())
        for (const auto& open : m_open)
            if (open.question == question && open.box->isVisible()) {
                open.box->raise();
                open.box->activateWindow();
                return false;
            }

    auto* box = new QMessageBox();
    box->setObjectName(QStringLiteral("alert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    box->setIcon(QMessageBox::Warning);
    std::vector<QAbstractButton*> buttons;
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    for (std::size_t index = 0; index < titles.size(); ++index) {
        QString title = QString::fromStdString(titles[index]);
        // Qt reads a single ampersand as a mnemonic marker, so "Save & Quit" is doubled to show
        // literally.
        title.replace(QStringLiteral("&"), QStringLiteral("&&"));
        // The first button takes the reject role and is also the default and escape button. For
        // example, with {"Cancel", "Delete"}, Escape reports 0.
        auto* button = box->addButton(title, index == 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setObjectName(QStringLiteral("alertButton%1").arg(index));
        buttons.push_back(button);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box->setEscapeButton(buttons.front());
    // The box is the context, so the connection ends with it. chosen stays -1 when the clicked
    // button is none of those added.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
        const auto* clicked = box->clickedButton();
        int chosen = -1;
        for (std::size_t index = 0; index < buttons.size(); ++index)
            if (buttons[index] == clicked)
                chosen = static_cast<int>(index);
        if (done)
            done(chosen);
    });
    m_open.push_back({box, question});
    box->open();
    box->raise();
    box->activateWindow();
    return true;
}

QMessageBox* AlertPresenter::current() const {
    // Searches newest first, so the most recently opened visible box wins.
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
        if (it->box && it->box->isVisible())
            return it->box.data();
    return nullptr;
}

int AlertPresenter::openCount() const {
    return static_cast<int>(std::count_if(
        m_open.begin(), m_open.end(), [](const Open& open) { return open.box && open.box->isVisible(); }));
}

} // namespace oculant
