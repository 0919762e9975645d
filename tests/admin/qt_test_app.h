// One QApplication for the widget tests of a GoogleTest program.
#pragma once

#include <QApplication>

namespace admin_test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "admin_views_test";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: Qt must not be torn down by static
    // destruction while other statics still refer to it.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace admin_test
