// Shared by the main window's tests: one QApplication, waiting with the
// event loop running, and running a step on the next modal dialog.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace station_test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "station_window_test";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends, so static destruction never tears Qt
    // down under other statics.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until done() or the time limit; true when done.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `step` on the modal dialog once it is up (then the step must end it).
inline void whenModal(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* modal = nullptr;
        waitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, std::chrono::seconds(30));
        ASSERT_NE(modal, nullptr) << "no modal dialog came up";
        step(modal);
    });
}

template <typename T>
T* child(QObject* parent, int id) {
    T* c = parent->findChild<T*>(QString::number(id));
    EXPECT_NE(c, nullptr) << "no control " << id;
    return c;
}

}  // namespace station_test
