#include "platform/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Answers the next modal box by clicking the button with `label`; records
// what the box showed.
struct BoxAnswerer {
    QString label, seenText, seenCaption;
    QStringList seenButtons;
    void arm() {
        QTimer::singleShot(50, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return arm();
            seenText = box->text();
            seenCaption = box->windowTitle();
            for (QAbstractButton* b : box->buttons()) {
                seenButtons << b->text();
                if (b->text() == label) b->click();
            }
        });
    }
};

int argc = 1;
char arg0[] = "qt_message_boxes_test";
char* argv[] = {arg0, nullptr};

TEST(QtMessageBoxes, ShowsChineseButtonsAndReturnsTheChoice) {
    QApplication app(argc, argv);
    platform::QtMessageBoxes boxes;
    struct Case { platform::BoxButtons buttons; const char* click; platform::BoxButton expected; };
    for (const Case& c : {Case{platform::BoxButtons::OkCancel, "取消", platform::BoxButton::Cancel},
                          Case{platform::BoxButtons::OkCancel, "确定", platform::BoxButton::Ok},
                          Case{platform::BoxButtons::YesNo, "否", platform::BoxButton::No},
                          Case{platform::BoxButtons::Ok, "确定", platform::BoxButton::Ok}}) {
        BoxAnswerer answerer{QString::fromUtf8(c.click), {}, {}, {}};
        answerer.arm();
        EXPECT_EQ(boxes.show("退出软件将会停止监控", "警告", platform::BoxIcon::Warning, c.buttons), c.expected)
            << c.click;
        EXPECT_EQ(answerer.seenText, QString::fromUtf8("退出软件将会停止监控"));
        EXPECT_EQ(answerer.seenCaption, QString::fromUtf8("警告"));
        EXPECT_TRUE(answerer.seenButtons.contains(QString::fromUtf8(c.click)));
    }

    // From a worker thread the box still opens on the user-interface thread.
    BoxAnswerer answerer{QString::fromUtf8("是"), {}, {}, {}};
    platform::BoxButton fromWorker = platform::BoxButton::Cancel;
    std::thread worker([&] {
        fromWorker = boxes.show("worker", "提示", platform::BoxIcon::Question, platform::BoxButtons::YesNo);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    answerer.arm();
    app.exec();
    worker.join();
    EXPECT_EQ(fromWorker, platform::BoxButton::Yes);
    EXPECT_EQ(answerer.seenText, "worker");
}

}  // namespace
