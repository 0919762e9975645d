// One QApplication for the widget tests of a GoogleTest program: made before
// the first test, deleted after the last, so that Qt releases its font
// caches before the leak check runs.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace admin_test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "torlax_widget_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace admin_test
