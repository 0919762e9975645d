// Qt's translations under a system locale that names no language (LANG=C,
// as a service or a bare terminal has it): Chinese, like the station.
#include "platform/qt_environment.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

namespace {

int argc = 1;
char arg0[] = "qt_environment_test";
char* argv[] = {arg0, nullptr};

TEST(QtTranslations, AnUnsetLocaleGetsQtsChineseCatalogue) {
    ASSERT_EQ(QLocale::system().language(), QLocale::C) << "the test runs under LANG=C";
    QApplication app(argc, argv);
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), "Cancel")
        << "English before the catalogue";
    const std::string loaded = platform::installQtTranslations(app);
    EXPECT_NE(loaded.find("qtbase_zh_CN.qm"), std::string::npos) << loaded;
    // Qt's own buttons (file, print and message dialogs) now speak Chinese.
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString().find("取消"), 0u)
        << box.button(QDialogButtonBox::Cancel)->text().toStdString();
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
}

}  // namespace
