#include "platform/qt_message_boxes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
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
    struct Case {
        platform::BoxButtons buttons;
        const char* click;
        platform::BoxButton expected;
    };
    for (const Case& c : {Case{platform::BoxButtons::OkCancel, "取消", platform::BoxButton::Cancel},
                          Case{platform::BoxButtons::OkCancel, "确定", platform::BoxButton::Ok},
                          Case{platform::BoxButtons::YesNo, "否", platform::BoxButton::No},
                          Case{platform::BoxButtons::Ok, "确定", platform::BoxButton::Ok}}) {
        BoxAnswerer answerer{QString::fromUtf8(c.click), {}, {}, {}};
        answerer.arm();
        EXPECT_EQ(boxes.show("退出软件将会停止监控", "警告", platform::BoxIcon::Warning, c.buttons),
                  c.expected)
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

// The exit path joins the workers on the user-interface thread, which then
// shows no box: a worker waiting for one must be released, and a worker
// asking afterwards must not wait at all.
TEST(QtMessageBoxes, TheExitPathNeverWaitsForABoxAWorkerAsksFor) {
    QApplication app(argc, argv);
    test_support::LogCapture log;
    platform::QtMessageBoxes boxes;
    std::atomic<bool> asking{false};
    platform::BoxButton first = platform::BoxButton::Ok, second = platform::BoxButton::Ok;
    std::thread worker([&] {
        asking = true;
        first = boxes.show("保存数据吗？", "提示", platform::BoxIcon::Question, platform::BoxButtons::YesNo);
        second =
            boxes.show("再试一次？", "提示", platform::BoxIcon::Question, platform::BoxButtons::RetryCancel);
    });
    while (!asking) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker now waits for its answer

    // From here on this thread handles no events, as while it joins.
    boxes.closeForShutdown();
    auto joined = std::async(std::launch::async, [&] { worker.join(); });
    const bool ended = joined.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the exit path would hang here";
    if (!ended) {
        // Release the worker the way a person would, so the test can end.
        BoxAnswerer no{QString::fromUtf8("否"), {}, {}, {}}, cancel{QString::fromUtf8("取消"), {}, {}, {}};
        no.arm();
        cancel.arm();
        while (joined.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(first, platform::BoxButton::No) << "answered as dismissed";
    EXPECT_EQ(second, platform::BoxButton::Cancel);
    EXPECT_TRUE(log.contains("[提示] 保存数据吗？ (not shown: the station is ending)"));
    EXPECT_TRUE(log.contains("[提示] 再试一次？ (not shown"));

    // The box posted before the exit path began does not pop up afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
