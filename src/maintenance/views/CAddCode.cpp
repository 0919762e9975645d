#include "CAddCode.h"

#include "maintenance/monitor_port.h"

#include "acquisition/bus_binding.h"
#include "platform/message_box.h"
#include "store/session.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace maintenance {

namespace {

QString u(const std::string& s) { return QString::fromStdString(s); }

bool libraryPortTest(int port) {
    acquisition::BusEntryPoints e = acquisition::busEntryPoints();
    if (!e.Qubo_OpenCom || !e.Qubo_CloseCom || port <= 0) return false;
    if (!e.Qubo_OpenCom(port)) return false;
    e.Qubo_CloseCom();
    return true;
}

void notice(const std::string& text) { platform::messageBoxes().show(text, platform::kNoticeCaption); }

}  // namespace

namespace {

// The monitor port (kept in the first line's slot) and every device's number.
struct MonitorSlots {
    int monitor = 0;
    std::vector<int> numbers;
};

MonitorSlots monitorSlots(const acquisition::LineTable& table) {
    return table.read([](const acquisition::LineTableData& t) {
        MonitorSlots r;
        if (t.lineCount > 0) r.monitor = t.lines[0].wired;
        t.forEachDevice([&](const acquisition::LineSlot&, const acquisition::DeviceSlot& d) {
            r.numbers.push_back(d.number);
        });
        return r;
    });
}

}  // namespace

CAddCode::CAddCode(MaintenanceContext core, PortTest portTest, QWidget* parent)
    : QDialog(parent),
      core_(std::move(core)),
      portTest_(portTest ? std::move(portTest) : PortTest(libraryPortTest)),
      job_(this) {
    setObjectName(QString::number(kAddCodeDialog));
    setWindowTitle(u("监控串口"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ports_ = new QComboBox(this);
    ports_->setObjectName(QStringLiteral("1006"));
    devices_ = new QComboBox(this);
    devices_->setObjectName(QStringLiteral("1058"));
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("1003"));
    list_ = new QTableWidget(0, 2, this);
    list_->setObjectName(QStringLiteral("1034"));
    list_->setHorizontalHeaderLabels({u("传感器地址"), u("机器码")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    auto* set = set_ = new QPushButton(u("设置"), this);
    set->setObjectName(QStringLiteral("1000"));
    auto* store = store_ = new QPushButton(u("添加/修改"), this);
    store->setObjectName(QStringLiteral("1001"));
    auto* quit = new QPushButton(u("退出"), this);
    quit->setObjectName(QStringLiteral("1"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u("监控串口"), this), 0, 0);
    grid->addWidget(ports_, 0, 1);
    grid->addWidget(set, 0, 2);
    grid->addWidget(new QLabel(u("传感器地址"), this), 1, 0);
    grid->addWidget(devices_, 1, 1);
    grid->addWidget(new QLabel(u("机器码"), this), 2, 0);
    grid->addWidget(code_, 2, 1);
    grid->addWidget(store, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(420, 420);

    for (const std::string& name : monitorPortChoices()) ports_->addItem(u(name));
    const MonitorSlots s = monitorSlots(core_.lineTable());
    if (s.monitor != 0) {
        int at = ports_->findText(QStringLiteral("COM%1").arg(s.monitor));
        if (at >= 0) ports_->setCurrentIndex(at);
    }
    for (int n : s.numbers) {
        const QString text = QString::number(n);
        devices_->addItem(text);
        const int row = list_->rowCount();
        list_->insertRow(row);
        list_->setItem(row, 0, new QTableWidgetItem(text));
        list_->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    // The codes come in the background; storing one waits for them.
    busyMark_ = std::make_unique<widgets::BusyMark>(list_);
    busyMark_->show(widgets::kReadingText, {set_, store_});
    job_.run<std::vector<std::string>>(
        [numbers = s.numbers](const std::atomic<bool>& cancel) {
            std::vector<std::string> codes;
            store::Session db;
            if (!db.open()) return codes;
            for (int n : numbers) {
                if (cancel) break;
                codes.push_back(machineCodeOf(db, std::to_string(n)));
            }
            return codes;
        },
        [this](std::vector<std::string> codes) {
            busyMark_->hide();
            for (int row = 0; row < list_->rowCount() && row < static_cast<int>(codes.size()); ++row)
                list_->item(row, 1)->setText(u(codes[static_cast<std::size_t>(row)]));
        });

    connect(set, &QPushButton::clicked, this, [this] { setPort(); });
    connect(store, &QPushButton::clicked, this, [this] { storeCode(); });
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
}

void CAddCode::setPort() {
    if (busy()) return;
    const int port = portNumberOf(ports_->currentText().toStdString());
    if (!portTest_(port)) {
        notice(withNumber(kPortFailedFormat, port));
        return;
    }
    busyMark_->show(widgets::kWritingText, {set_, store_});
    job_.queue<bool>(
        [port] {
            store::Session db;
            return db.open() && writeMonitorPort(db, port);
        },
        [this, port](bool written) { portWritten(port, written); });
}

void CAddCode::portWritten(int port, bool written) {
    busyMark_->hide();
    if (!written) {
        notice(kWriteFailedText);
        return;
    }
    if (core_.state().panelRunning.load() != 0) {
        notice(kRestartText);  // the running service keeps its port until the next start
        return;
    }
    core_.lineTable().write([port](acquisition::LineTableData& t) {
        for (int i = 0; i < t.lineSlotsUsed(); ++i) t.lines[static_cast<std::size_t>(i)].wired = port;
    });
    core_.startPanelServiceIfIdle();
    notice(withNumber(kPortOpenedFormat, port));
}

void CAddCode::storeCode() {
    if (busy()) return;
    const std::string code = code_->text().toStdString();
    const std::string number = devices_->currentText().toStdString();
    if (code_->text().size() != static_cast<qsizetype>(kMachineCodeLength)) {
        codeStored(number, code, CodeOutcome::WrongLength);
        return;
    }
    busyMark_->show(widgets::kWritingText, {set_, store_});
    job_.queue<CodeOutcome>(
        [number, code] {
            store::Session db;
            return db.open() ? storeMachineCode(db, number, code) : CodeOutcome::Failed;
        },
        [this, number, code](CodeOutcome r) {
            busyMark_->hide();
            codeStored(number, code, r);
        });
}

void CAddCode::codeStored(const std::string& number, const std::string& code, CodeOutcome outcome) {
    switch (outcome) {
        case CodeOutcome::WrongLength: notice(kCodeLengthText); return;
        case CodeOutcome::Exists: notice(withText(kCodeExistsFormat, code)); return;
        case CodeOutcome::Failed: notice(kWriteFailedText); return;
        case CodeOutcome::Stored: break;
    }
    for (int row = 0; row < list_->rowCount(); ++row)
        if (list_->item(row, 0)->text().toStdString() == number) list_->item(row, 1)->setText(u(code));
    notice(kCodeStoredText);
}

}  // namespace maintenance
