// CPlaneDev, a device marker on a floor plan: 75 x 61 pixels (control id
// DevID + 8000) with the device's code and two values in bold "宋体" 16
// pixels, coloured by the device's state. A left-button drag moves it within
// the plan unless the layout is locked; the end of a drag, a click and a
// right-button release go to the handlers the plan view sets.
#pragma once

#include "plan_markers.h"

#include "acquisition/line_table.h"

#include <QWidget>

#include <functional>
#include <string>

namespace station::plans {

class CPlaneDev : public QWidget {
public:
    CPlaneDev(int devId, int planId, std::string devName, QWidget* parent);

    int devId() const { return devId_; }
    int planId() const { return planId_; }
    const std::string& devName() const { return devName_; }
    const QString& text() const { return text_; }
    QColor background() const { return look_.background; }
    const MarkerLook& look() const { return look_; }
    acquisition::DeviceStatus status() const { return status_; }

    // The device's state and values (the marker refresh); `current`: read,
    // and not stale.
    void showDevice(acquisition::DeviceStatus status, float value1, float value2, int probeType,
                    bool current);

    // True while markers may not be dragged.
    void setLockQuery(std::function<bool()> locked) { locked_ = std::move(locked); }
    // After a drag ended at the marker's new place.
    void setMovedHandler(std::function<void(CPlaneDev&)> h) { onMoved_ = std::move(h); }
    // A left click that did not drag.
    void setClickHandler(std::function<void(CPlaneDev&)> h) { onClick_ = std::move(h); }
    // A right-button release, with the cursor's global position.
    void setMenuHandler(std::function<void(CPlaneDev&, const QPoint&)> h) { onMenu_ = std::move(h); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int devId_;
    int planId_;
    std::string devName_;
    QString text_;
    MarkerLook look_;
    acquisition::DeviceStatus status_ = acquisition::DeviceStatus::Stopped;
    std::function<bool()> locked_;
    std::function<void(CPlaneDev&)> onMoved_;
    std::function<void(CPlaneDev&)> onClick_;
    std::function<void(CPlaneDev&, const QPoint&)> onMenu_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_;
    QPoint startPos_;
};

}  // namespace station::plans
