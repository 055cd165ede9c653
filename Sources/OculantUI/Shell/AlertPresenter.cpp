#include "OculantUI/Shell/AlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace oculant {

AlertPresenter::~AlertPresenter() {
    for (const auto& box : m_open)
        delete box.data();
}

void AlertPresenter::present(const Alert& alert, std::function<void(int)> done) {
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
        title.replace(QStringLiteral("&"), QStringLiteral("&&"));
        auto* button = box->addButton(title, index == 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setObjectName(QStringLiteral("alertButton%1").arg(index));
        buttons.push_back(button);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box->setEscapeButton(buttons.front());
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
        const auto* clicked = box->clickedButton();
        int chosen = -1;
        for (std::size_t index = 0; index < buttons.size(); ++index)
            if (buttons[index] == clicked)
                chosen = static_cast<int>(index);
        if (done)
            done(chosen);
    });
    m_open.emplace_back(box);
    box->open();
    box->raise();
    box->activateWindow();
}

QMessageBox* AlertPresenter::current() const {
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
        if (*it && (*it)->isVisible())
            return it->data();
    return nullptr;
}

} // namespace oculant
