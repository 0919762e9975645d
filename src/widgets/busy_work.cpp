/*
 * Runs a job on a second thread while a nested event loop keeps the windows responsive, returning
 * once the job has ended.
 */
#include "busy_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

namespace widgets {

void runBusy(const std::function<void()>& work, QWidget* inputOff) {
    std::atomic<bool> done{false};
    const bool wasEnabled = inputOff && inputOff->isEnabled();
    if (wasEnabled) inputOff->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::thread worker([&] {
        // Off the GUI thread, so work must not touch widgets; an exception leaving it would
        // terminate the process.
        work();
        done.store(true);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.load()) loop.quit();
    });
    poll.start(10);
    if (!done.load()) loop.exec();
    worker.join();
    if (wasEnabled) inputOff->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

}  // namespace widgets
