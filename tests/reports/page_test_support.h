// Shared by the data page's tests: a line table with one device, a fake
// clock at 2014-09-17 12:00 and a page whose work is awaited.
#pragma once

#include "reports_test_support.h"

#include "support/wait.h"
#include "support/widgets.h"

#include "reports/views/CDataManage.h"

#include "acquisition/line_table.h"
#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"

#include <QLabel>

namespace reports_test {

inline void oneDeviceTable(acquisition::LineTable& table, int probeType,
                           acquisition::DeviceStatus status = acquisition::DeviceStatus::Alarm) {
    table.write([&](acquisition::LineTableData& t) {
        t.lineCount = 1;
        acquisition::LineSlot& line = t.lines[0];
        line.lineId = 2;
        line.lineName = "一号线";
        line.recordNormal = 5;
        line.deviceCount = 1;
        acquisition::DeviceSlot& d = line.devices[0];
        d.number = 7;
        d.deviceName = "冷库一号";
        d.status = status;
        d.probeType = probeType;
    });
}

inline acquisition::DeviceStatus statusOf(acquisition::LineTable& table) {
    return table.device({0, 0}).status;
}

inline void login(bool alarmAck) {
    users::LoginState s;
    s.name = "op";
    s.level = 1;
    s.rights.set(users::Right::AlarmAck, alarmAck);
    s.rights.set(users::Right::DataView, true);
    users::setCurrentLogin(s);
}

inline QString text(QWidget* page, const QString& name) {
    auto* l = page->findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<no control>");
}
inline QString text(QWidget* page, int id) { return text(page, QString::number(id)); }
inline QString text(QWidget* page, const char* name) { return text(page, QString::fromUtf8(name)); }

// Runs `start` and waits until the page has finished one more query.
inline bool waitQuery(reports::CDataManage& page, const std::function<void()>& start) {
    const int before = page.queriesDone();
    start();
    return test_support::waitFor([&] { return page.queriesDone() > before && !page.busy(); },
                                 std::chrono::seconds(120));
}

// The page as it looks once pending layout work is done.
inline void screenshot(QWidget& page, const std::string& name) {
    QApplication::processEvents();
    test_support::saveShot(page, name);
}

inline bool waitExport(reports::CDataManage& page, const std::function<void()>& start) {
    const int before = page.exportsDone();
    start();
    return test_support::waitFor([&] { return page.exportsDone() > before; }, std::chrono::seconds(120));
}

}  // namespace reports_test
