// A settings page of N rows as the window shows it (one card of labelled rows with a switch each,
// in a scroll area), offscreen. Each line of output is one round, in nanoseconds:
//   open  width  churn
// open: the page made, shown and laid out; width: the window one width narrower or wider, laid
// out (a step of a resize drag); churn: a row added and one taken out, laid out (a hold that
// starts and one that ends on the Overview). Driven by bench/run's settings row.
//
//   SettingsPageBench ROWS ROUNDS

#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace oculant;

namespace {

QWidget* makeRow(int index) {
    auto* row = new SettingsRow(QStringLiteral("Hold %1 started from the command line").arg(index),
                                QStringLiteral("Ends in 1 h 59 min · keeps the display awake · closed lid off"));
    row->addControl(settingsSwitch(QStringLiteral("Closed lid"), QStringLiteral("benchSwitch")));
    row->addControl(settingsButton(QStringLiteral("Stop"), false, QStringLiteral("benchStop")));
    return row;
}

// Lays out everything that is due, as the event loop does before the next frame.
void settle() {
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
}

struct Page {
    std::unique_ptr<QScrollArea> window;
    SettingsGroup* group = nullptr;
};

Page makePage(int rows) {
    Page page{std::make_unique<QScrollArea>(), nullptr};
    page.window->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    page.group = new SettingsGroup(QStringLiteral("HOLDS"), std::nullopt, content);
    for (int index = 0; index < rows; ++index)
        page.group->addRow(makeRow(index));
    layout->addWidget(page.group);
    layout->addStretch();
    page.window->setWidget(content);
    page.window->resize(760, 700);
    page.window->show();
    settle();
    return page;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: SettingsPageBench ROWS ROUNDS\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    QApplication application(argc, argv);
    Page kept = makePage(rows);
    int added = rows;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            const Page opened = makePage(rows);
        }
        const qint64 open = timer.nsecsElapsed();

        timer.restart();
        kept.window->resize(round % 2 == 0 ? 980 : 760, 700);
        settle();
        const qint64 width = timer.nsecsElapsed();

        timer.restart();
        kept.group->addRow(makeRow(added++));
        settle();
        kept.group->removeRow(0);
        settle();
        const qint64 churn = timer.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        std::printf("%lld %lld %lld\n", static_cast<long long>(open), static_cast<long long>(width),
                    static_cast<long long>(churn));
    }
    return 0;
}
