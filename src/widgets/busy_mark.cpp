/*
 * Shows and hides a "please wait" state over a widget: a busy cursor, a centred note and a set of
 * disabled controls. show() records each control's enabled state before disabling it, and hide()
 * puts the states back. An event filter on the area calls place() so that the note stays centred
 * as the area changes size.
 */
#include "busy_mark.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace widgets {

namespace {

// Keeps the note centred when its area changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), onResize_(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) onResize_();
        // The event is only observed and passed on, so the area still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

BusyMark::BusyMark(QWidget* area) : area_(area) {
    note_ = new QLabel(area);
    note_->setObjectName(QStringLiteral("busy"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setStyleSheet(QStringLiteral(
        "QLabel { background: #fff8d0; color: #303030; border: 1px solid #c8b560; padding: 8px 16px; }"));
    note_->hide();
    // The note is the watcher's parent, so the filter is deleted together with the note that it
    // positions.
    watcher_ = new ResizeWatcher(note_, [this] { place(); });
    area->installEventFilter(watcher_);
}

BusyMark::~BusyMark() = default;

void BusyMark::place() {
    // The note is a child of the area, so a null area_ means that there is no note left to place
    // either.
    if (!area_ || !shown_) return;
    note_->adjustSize();
    // Cut to the area's size so the offsets cannot go negative: a 200 pixel note in a 300 pixel
    // area starts at 50.
    const QSize s = note_->sizeHint().boundedTo(area_->size());
    note_->setGeometry((area_->width() - s.width()) / 2, (area_->height() - s.height()) / 2, s.width(),
                       s.height());
    note_->raise();
}

void BusyMark::show(const char* text, const std::vector<QWidget*>& off) {
    if (!area_) return;
    note_->setText(QString::fromUtf8(text));
    for (QWidget* w : off) {
        if (!w) continue;
        disabled_.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    // A repeated show() changes the text and adds controls, but the cursor is set only on the
    // first.
    if (!shown_) area_->setCursor(Qt::BusyCursor);
    shown_ = true;
    // Without a text only the cursor and the disabled controls say it.
    note_->setVisible(text && *text);
    place();
}

void BusyMark::hide() {
    if (!shown_) return;
    shown_ = false;
    note_->hide();
    if (area_) area_->unsetCursor();
    // Back in reverse order: a control disabled twice ends as it first was.
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
        if (it->first) it->first->setEnabled(it->second);
    disabled_.clear();
}

}  // namespace widgets
