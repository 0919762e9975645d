#include "qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace platform {

namespace {

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None: return QMessageBox::NoIcon;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons qtButtons(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok: return QMessageBox::Ok;
    case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case BoxButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

BoxButton fromQt(int button, BoxButtons buttons) {
    switch (button) {
    case QMessageBox::Ok: return BoxButton::Ok;
    case QMessageBox::Cancel: return BoxButton::Cancel;
    case QMessageBox::Yes: return BoxButton::Yes;
    case QMessageBox::No: return BoxButton::No;
    case QMessageBox::Retry: return BoxButton::Retry;
    default: break;
    }
    // Closed with Escape or the window button: the "no" side of the set.
    return buttons == BoxButtons::Ok ? BoxButton::Ok
           : (buttons == BoxButtons::YesNo) ? BoxButton::No : BoxButton::Cancel;
}

BoxButton showHere(const BoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), qtButtons(request.buttons),
                    QApplication::activeWindow());
    return fromQt(box.exec(), request.buttons);
}

}  // namespace

BoxButton QtMessageBoxes::show(const BoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return showHere(request);
    BoxButton answer = defaultAnswer(request.buttons);
    QMetaObject::invokeMethod(app, [&] { answer = showHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace platform
