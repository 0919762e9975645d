/*
 * Shows a device's identity, battery and clock and carries out the changes made there. fill()
 * binds the page to a settings record owned by the caller. Name, address, type and code changes go
 * through changeInBackground(), which works on a copy and reports back only if the same device is
 * still shown; rename() and changeType() then copy it into the record. The clock runs on two
 * timers: one redraws the time, the other polls the shared clockSetResult after a request, and the
 * first gives way while the second is active. logging() instead waits for its command to finish.
 */
#include "CDeviceInfo.h"

#include "acquisition/messages.h"
#include "platform/clock.h"
#include "store/sql_text.h"
#include "widgets/busy_work.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace admin {

namespace {

// The time is redrawn ten times a second, a clock request is checked five times a second, and the
// device code is read one second after fill().
constexpr int kClockShowMs = 100;
constexpr int kWatchMs = 200;
constexpr int kCodeDelayMs = 1000;

// Returns the widget in its own type, so that it can be created, named and assigned in one
// expression.
template <class T>
T* named(T* w, const char* id) {
    w->setObjectName(id);
    return w;
}

QPushButton* button(QWidget* parent, const char* text, const char* id) {
    auto* b = named(new QPushButton(QString::fromUtf8(text), parent), id);
    // Keeps Enter in one of the fields from pressing a button of the dialog.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CDeviceInfo::CDeviceInfo(std::function<AdminContext()> context,
                         std::function<void(const DeviceSettings&)> loggingChanged, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), loggingChanged_(std::move(loggingChanged)), job_(this) {
    setObjectName("145");
    name_ = named(new QLineEdit(this), "1003");
    address_ = named(new QLineEdit(this), "1004");
    type_ = named(new QComboBox(this), "1005");
    for (const char* t : kProbeTypeNames) type_->addItem(QString::fromUtf8(t));
    renameButton_ = button(this, kChangeText, "1001");
    typeButton_ = button(this, kChangeText, "1002");
    work_ = named(new QRadioButton(QString::fromUtf8(kWorkText), this), "1094");
    stop_ = named(new QRadioButton(QString::fromUtf8(kStopText), this), "1030");
    // The group is exclusive: checking one button unchecks the other, so the code only ever calls
    // setChecked(true).
    auto* states = new QButtonGroup(this);
    states->addButton(work_);
    states->addButton(stop_);
    voltage_ = named(new QLabel(this), "1043");
    reference_ = named(new QLabel(this), "1044");
    battery_ = named(new QLabel(this), "1045");
    clock_ = button(this, "", "1000");
    clock_->setMinimumWidth(180);
    clock_->installEventFilter(this);
    codeLabel_ = named(new QLabel(QStringLiteral("设备编号"), this), "1078");
    code_ = named(new QLineEdit(this), "1079");
    codeButton_ = button(this, kChangeText, "1080");
    // The filter makes focus on one of these three re-arm the rename button; for the clock it
    // catches the mouse coming and going.
    for (QWidget* w : std::initializer_list<QWidget*>{name_, address_, type_}) w->installEventFilter(this);

    connect(renameButton_, &QPushButton::clicked, this, [this] { rename(); });
    connect(typeButton_, &QPushButton::clicked, this, [this] { changeType(); });
    connect(codeButton_, &QPushButton::clicked, this, [this] { storeCode(); });
    connect(clock_, &QPushButton::clicked, this, [this] { clockClicked(); });
    // clicked is not sent by setChecked(), so setting the buttons in fill() or putting them back
    // in logging() sends no new command.
    connect(work_, &QRadioButton::clicked, this, [this] { logging(true); });
    connect(stop_, &QRadioButton::clicked, this, [this] { logging(false); });
    // Unlike clicked, this signal also comes from setCurrentIndex() in code, which is why fill()
    // blocks it while it selects the type.
    connect(type_, &QComboBox::currentIndexChanged, this, [this] {
        typeButton_->setText(QString::fromUtf8(kChangeText));
        typeButton_->setEnabled(mayEdit_ && !(settings_ && settings_->webService()));
    });

    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(kClockShowMs);
    connect(clockTimer_, &QTimer::timeout, this, [this] { clockTick(); });
    clockWatch_ = new QTimer(this);
    clockWatch_->setInterval(kWatchMs);
    connect(clockWatch_, &QTimer::timeout, this, [this] { pollClock(); });

    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("设备名称"), this), row, 0);
    grid->addWidget(name_, row, 1);
    grid->addWidget(renameButton_, row++, 2, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("设备地址"), this), row, 0);
    grid->addWidget(address_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("设备类型"), this), row, 0);
    grid->addWidget(type_, row, 1);
    grid->addWidget(typeButton_, row++, 2);
    grid->addWidget(codeLabel_, row, 0);
    grid->addWidget(code_, row, 1);
    grid->addWidget(codeButton_, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("工作状态"), this), row, 0);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(work_);
    stateRow->addWidget(stop_);
    stateRow->addStretch(1);
    grid->addLayout(stateRow, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("电池电压"), this), row, 0);
    grid->addWidget(voltage_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("参考电压"), this), row, 0);
    grid->addWidget(reference_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("电池状态"), this), row, 0);
    grid->addWidget(battery_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("设备时钟"), this), row, 0);
    grid->addWidget(clock_, row++, 1, 1, 2);
    grid->setRowStretch(row, 1);
    busyMark_ = std::make_unique<widgets::BusyMark>(this);
}

// Hands over the controls that start or feed a background change; the radio buttons and the clock
// are left out.
void CDeviceInfo::showBusy(const char* text) {
    busyMark_->show(text, {name_, address_, type_, renameButton_, typeButton_, code_, codeButton_});
}

void CDeviceInfo::readCode(int number) {
    // The call comes from a delayed timer. If fill() has since switched from device 3 to device 5,
    // the timer for 3 ends here.
    if (!settings_ || settings_->number != number) return;
    busyMark_->show("", {code_, codeButton_});
    job_.run<std::string>([number](const std::atomic<bool>&) { return readDeviceCode(number); },
                          [this, number](const std::string& code) {
                              // Hidden before the number is compared, so that an answer for a
                              // device no longer shown still ends the busy display. The second
                              // comparison is needed because the page may have been refilled
                              // during the read.
                              busyMark_->hide();
                              if (settings_ && settings_->number == number)
                                  code_->setText(QString::fromStdString(code));
                          });
}

// Runs change on a copy of the record and passes notice, success flag and changed copy to then.
// The record itself is untouched until then copies the result back, so a failed change leaves it
// as it was. Callers check settings_ and busy() first, since the record is dereferenced here.
void CDeviceInfo::changeInBackground(Change change,
                                     std::function<void(const Notice&, bool, const DeviceSettings&)> then) {
    // Carries everything the worker produced back to the page in one value.
    struct Changed {
        Notice notice;
        bool done = false;
        DeviceSettings settings;
    };
    showBusy(widgets::kWritingText);
    // The context and the record are captured by value at the call, so the worker does not depend
    // on settings_, which fill() may redirect meanwhile.
    job_.queue<Changed>(
        [ctx = context_(), d = *settings_, change = std::move(change)]() mutable {
            Changed c;
            c.notice = change(ctx, d, &c.done);
            c.settings = d;
            return c;
        },
        [this, then = std::move(then)](const Changed& c) {
            // The busy display ends even if the result is dropped below. Line and device ids
            // identify the device there; the number would not do, since a rename may just have
            // changed it in the copy.
            busyMark_->hide();
            // The dialog may show another device by now (closed and opened again).
            if (!settings_ || settings_->lineId != c.settings.lineId ||
                settings_->deviceid != c.settings.deviceid)
                return;
            then(c.notice, c.done, c.settings);
        });
}

// Binds the page to the record, which must stay alive while shown because later steps read and
// write it through settings_. The general enabling by mayEdit comes first and the exceptions for
// wired lines and web service devices after it; in the other order they would be undone.
void CDeviceInfo::fill(DeviceSettings* settings, bool mayEdit, bool staging) {
    settings_ = settings;
    mayEdit_ = mayEdit;
    // Drops a wait begun for an earlier record. Left running, it would also make clockTick() below
    // return without showing the time.
    clockWatch_->stop();
    const DeviceSettings& d = *settings;
    // Without the block, selecting the type would run the index handler, which treats it as a
    // change to be offered on the type button.
    type_->blockSignals(true);
    type_->setCurrentIndex(probeTypeIndex(d.probeType));
    type_->blockSignals(false);
    name_->setText(QString::fromStdString(d.name));
    address_->setText(QString::number(d.number));
    (d.status != 0 ? work_ : stop_)->setChecked(true);
    showBattery();
    renameButton_->setText(QString::fromUtf8(kChangeText));
    typeButton_->setText(QString::fromUtf8(kChangeText));
    for (QWidget* w :
         std::initializer_list<QWidget*>{name_, type_, renameButton_, typeButton_, work_, clock_})
        w->setEnabled(mayEdit);
    // Address and stop belong to wireless lines here. The work button stays enabled on a wired
    // line too, where logging() puts the selection back.
    address_->setEnabled(mayEdit && d.wired == 0);
    stop_->setEnabled(mayEdit && d.wired == 0);
    // Has to follow the loop above, which has just enabled the button along with the others.
    if (d.webService()) typeButton_->setEnabled(false);
    work_->setVisible(!d.webService());
    stop_->setVisible(!d.webService());
    clock_->setVisible(!d.webService());
    for (QWidget* w : std::initializer_list<QWidget*>{codeLabel_, code_, codeButton_}) w->setVisible(staging);
    code_->clear();
    if (staging) {
        // The number is copied because settings_ may point to another record when the timer fires;
        // readCode() compares the two.
        const int number = d.number;
        QTimer::singleShot(kCodeDelayMs, this, [this, number] { readCode(number); });
    }
    // Fills in the time at once instead of after the first timer interval.
    clockTick();
    clockTimer_->start();
}

// Needs a bound record. Three decimals are shown, so 3.3 appears as "3.300V".
void CDeviceInfo::showBattery() {
    const DeviceSettings& d = *settings_;
    voltage_->setText(QString::asprintf("%.3fV", d.batteryVoltage));
    reference_->setText(QString::asprintf("%.3fV", d.batteryReference));
    battery_->setText(QString::fromStdString(batteryStateText(d.batteryState)));
}

bool CDeviceInfo::eventFilter(QObject* watched, QEvent* event) {
    // The clock shares this filter but has nothing to do with the name, so its focus does not
    // re-arm the rename button.
    if (event->type() == QEvent::FocusIn && watched != clock_ && mayEdit_) {
        renameButton_->setText(QString::fromUtf8(kChangeText));
        renameButton_->setEnabled(true);
    }
    // Switches between time and hover text as the mouse crosses the edge, without waiting for the
    // next tick.
    if (watched == clock_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) clockTick();
    return QWidget::eventFilter(watched, event);
}

void CDeviceInfo::clockTick() {
    // While a clock request is out, the button shows the progress from pollClock(), which a redraw
    // would replace within 100 ms.
    if (clockWatch_->isActive()) return;
    clock_->setText(clock_->underMouse()
                        ? QString::fromUtf8(kClockHoverText)
                        : QString::fromStdString(store::formatDateTime(platform::clock().localNow())));
}

// Sends name and address together as one change. On success the button's caption confirms it and
// no notice appears; on failure the notice is shown and the record stays unchanged.
void CDeviceInfo::rename() {
    if (!settings_ || busy()) return;
    // Saved now because the record is overwritten on success, and the renamed callback needs the
    // old number beside the new record.
    const int oldNumber = settings_->number;
    const std::string name = name_->text().toStdString();
    const int number = address_->text().toInt();
    changeInBackground([name, number](AdminContext& ctx, DeviceSettings& d,
                                      bool* done) { return renameDevice(ctx, d, name, number, done); },
                       [this, oldNumber](const Notice& n, bool done, const DeviceSettings& changed) {
                           if (!done) {
                               showNotice(n);
                               // For this caption the name is at fault, so it is selected for
                               // retyping.
                               if (n.caption == kDeviceNameSizeCaption) {
                                   name_->setFocus();
                                   name_->selectAll();
                               }
                               return;
                           }
                           *settings_ = changed;
                           // Called after the record was replaced, so the listener sees the new
                           // name and number.
                           if (renamed) renamed(*settings_, oldNumber);
                           // The button stays off until focus enters the name, address or type
                           // field again.
                           renameButton_->setText(QString::fromUtf8(kChangedText));
                           renameButton_->setEnabled(false);
                       });
}

void CDeviceInfo::changeType() {
    const int index = type_->currentIndex();
    // The index is -1 when no entry is selected, which must not reach the array below.
    if (index < 0 || !settings_ || busy()) return;
    // The list was filled from kProbeTypeNames, so both arrays must keep the same order for an
    // index to mean the same type.
    const int probeType = kProbeTypes[index];
    changeInBackground([probeType](AdminContext& ctx, DeviceSettings& d,
                                   bool* done) { return setProbeType(ctx, d, probeType, done); },
                       [this](const Notice& n, bool done, const DeviceSettings& changed) {
                           if (!done) {
                               showNotice(n);
                               return;
                           }
                           *settings_ = changed;
                           typeButton_->setText(QString::fromUtf8(kChangedText));
                           typeButton_->setEnabled(false);
                       });
}

// The callback shows the notice for success and failure alike and copies nothing back, so neither
// the done flag nor the returned record is used.
void CDeviceInfo::storeCode() {
    if (!settings_ || busy()) return;
    const std::string code = code_->text().toStdString();
    changeInBackground(
        [code](AdminContext& ctx, DeviceSettings& d, bool*) { return storeDeviceCode(ctx, d, code); },
        [](const Notice& n, bool, const DeviceSettings&) { showNotice(n); });
}

// Serves wired lines only, and one request at a time. The request names the line's slot, not a
// single device.
void CDeviceInfo::clockClicked() {
    if (settings_->wired == 0 || clockWatch_->isActive()) return;
    AdminContext ctx = context_();
    const bool open = ctx.table.read([&](const acquisition::LineTableData& t) {
        return t.lines[static_cast<std::size_t>(settings_->slot.line)].portOpen != 0;
    });
    if (!open) {
        showNotice({kPortCannotOpenText, kPortCaption});
        return;
    }
    // The waiting mark 1 must be set before the post, or it could wipe out a result that came in
    // quickly and pollClock() would never see the end.
    ctx.state.clockSetResult.store(1);
    ctx.post(platform::Message(acquisition::MSG_SET_HOST_CLOCK, 0, 0,
                               acquisition::ClockRequest{settings_->slot.line}));
    clockTick_ = 0;
    clockWatch_->start();
}

void CDeviceInfo::pollClock() {
    AdminContext ctx = context_();
    const int result = ctx.state.clockSetResult.load();
    // 1 still means waiting; any other value ends the wait.
    if (result == 1) {
        clock_->setText(QString::fromStdString(clockProgressText(clockTick_++)));
        return;
    }
    // Must come before clockTick() at the end, which does nothing while this timer is active.
    clockWatch_->stop();
    // The audit runs later in the background, so it gets its own copies of the context and the
    // record. A failed setting is not audited.
    if (result == acquisition::kResultDone)
        job_.queue([ctx, d = *settings_]() mutable { auditClockSync(ctx, d); });
    showNotice(clockResultNotice(result));
    clockTick();
}

// The click has already moved the selection when this runs, so a refused or failed command has to
// put it back from the record's status.
void CDeviceInfo::logging(bool on) {
    // "工作" is a wireless line's command.
    if (on && settings_->wired != 0) {
        (settings_->status != 0 ? work_ : stop_)->setChecked(true);
        return;
    }
    QRadioButton* b = on ? work_ : stop_;
    // The caption makes room for a progress text during the command and is restored right after
    // it.
    const QString caption = b->text();
    b->setText(QString::fromUtf8(on ? kStartingText : kStoppingText));
    AdminContext ctx = context_();
    bool done = false;
    Notice n;
    // The lambda fills n and done by reference, and both are read once runBusy() returns.
    widgets::runBusy([&] { n = setLogging(ctx, *settings_, on, &done); }, window());
    b->setText(caption);
    if (!done) (settings_->status != 0 ? work_ : stop_)->setChecked(true);
    // Redrawn because the command was given the record itself, not a copy as in
    // changeInBackground().
    showBattery();
    // The listener hears of successful changes only, and before the notice is shown.
    if (done && loggingChanged_) loggingChanged_(*settings_);
    showNotice(n);
}

}  // namespace admin
