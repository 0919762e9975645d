#include "qt_message_boxes.h"

#include <QAbstractButton>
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

// The station speaks Chinese throughout, its buttons included, whatever
// translations Qt has installed.
void labelButtons(QMessageBox& box) {
    const struct { QMessageBox::StandardButton button; const char* text; } labels[] = {
        {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"},
        {QMessageBox::No, "否"}, {QMessageBox::Retry, "重试"}};
    for (const auto& l : labels)
        if (QAbstractButton* b = box.button(l.button)) b->setText(QString::fromUtf8(l.text));
}

BoxButton showHere(const BoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), qtButtons(request.buttons),
                    QApplication::activeWindow());
    labelButtons(box);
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
