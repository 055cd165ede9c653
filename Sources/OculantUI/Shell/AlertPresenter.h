#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QMessageBox;

namespace oculant {

// An alert: a message, an informative text and its buttons in order; the first is the default.
struct Alert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons; // empty: one "OK"
};

// Shows alerts without a nested event loop: each opens with open() and answers through its
// completion with the index of the chosen button (-1 when it was closed another way). Texts are
// plain text, since labels of holds reach them. Main thread only.
class AlertPresenter {
  public:
    AlertPresenter() = default;
    ~AlertPresenter();
    AlertPresenter(const AlertPresenter&) = delete;
    AlertPresenter& operator=(const AlertPresenter&) = delete;

    // Opens the alert; true when it opened. Alerts that ask the same `question` (a non-empty
    // name) are one at a time: while one is open, presenting another brings the open one
    // forward, and the new one and its completion are dropped (false).
    bool present(const Alert& alert, std::function<void(int chosen)> done, const std::string& question = {});
    // The alert now open, if any (for tests and screenshots).
    QMessageBox* current() const;
    // How many alerts are open.
    int openCount() const;

  private:
    struct Open {
        QPointer<QMessageBox> box;
        std::string question;
    };

    std::vector<Open> m_open;
};

} // namespace oculant
