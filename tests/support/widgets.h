// For the widget tests: the application, controls found by their resource
// number, a step run on the next modal dialog, screenshots.
#pragma once

#include "support/qt_app.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace test_support {

inline QApplication& qtApp() { return application<QApplication>(); }

// The control whose objectName is the number `id`; a test failure when none.
template <typename T>
T* child(QObject* parent, int id) {
    T* c = parent->findChild<T*>(QString::number(id));
    EXPECT_NE(c, nullptr) << "no control " << id;
    return c;
}

// The control of our own with that objectName; a test failure when none.
template <typename T>
T* child(QObject* parent, const char* name) {
    T* c = parent->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(c, nullptr) << "no control " << name;
    return c;
}

// Runs `step` on the modal dialog once it is up (then the step must end it).
void whenModal(std::function<void(QWidget*)> step);

// Saves the widget as it is drawn now as a PNG file in the work directory
// (`file` may name a folder in it), and beside the other screenshots of the
// build when TORLAX_SCREENSHOTS names their folder. True when saved.
bool saveShot(QWidget& w, const std::string& file);

}  // namespace test_support
