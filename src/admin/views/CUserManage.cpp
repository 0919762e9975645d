#include "CUserManage.h"

#include "admin/command_guard.h"

#include "CUserAdd.h"
#include "admin/company_info.h"
#include "admin/login_state.h"
#include "admin/user_accounts.h"
#include "admin/user_levels.h"

#include "platform/message_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace users {

namespace {

struct BoxSpec {
    const char* id;
    const char* text;
    int RightsRow::*column;
};

// "用户管理" (1013) sets Setting: UserManage, which decides the right, has no
// box and keeps the value read.
constexpr std::array<BoxSpec, 6> kBoxes{{
    {"1007", "设备设置", &RightsRow::deviceManagement},
    {"1008", "报警设置", &RightsRow::alarmSetting},
    {"1009", "报警确认", &RightsRow::alarmAck},
    {"1010", "数据查看", &RightsRow::dataView},
    {"1012", "数据库管理", &RightsRow::databaseManage},
    {"1013", "用户管理", &RightsRow::setting},
}};

}  // namespace

CUserManage::CUserManage(const CompanyInfo& company, std::function<void(const CompanyInfo&)> changed,
                         QWidget* parent)
    : QWidget(parent), changed_(std::move(changed)) {
    setObjectName("134");

    list_ = new QTableWidget(0, 1, this);
    list_->setObjectName("1005");
    list_->setHorizontalHeaderLabels({QStringLiteral("用户名")});
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setStyleSheet("QTableWidget{background:white;}");

    add_ = new QPushButton(QStringLiteral("新增"), this);
    add_->setObjectName("1001");
    delete_ = new QPushButton(QStringLiteral("删除"), this);
    delete_->setObjectName("1002");
    user_ = new QRadioButton(QStringLiteral("用户"), this);
    user_->setObjectName("1033");
    visitor_ = new QRadioButton(QStringLiteral("访客"), this);
    visitor_->setObjectName("1031");

    auto* rightsGroup = new QGroupBox(QStringLiteral("权限设置"), this);
    auto* rightsGrid = new QGridLayout(rightsGroup);
    rightsGrid->addWidget(user_, 0, 0);
    rightsGrid->addWidget(visitor_, 0, 1);
    for (std::size_t i = 0; i < kBoxes.size(); ++i) {
        boxes_[i] = new QCheckBox(QString::fromUtf8(kBoxes[i].text), rightsGroup);
        boxes_[i]->setObjectName(kBoxes[i].id);
        rightsGrid->addWidget(boxes_[i], 1 + static_cast<int>(i) / 2, static_cast<int>(i) % 2);
        connect(boxes_[i], &QCheckBox::clicked, this, [this] { onBoxClicked(); });
    }

    companyName_ = new QLineEdit(QString::fromStdString(company.name), this);
    companyName_->setObjectName("1003");
    url_ = new QLineEdit(QString::fromStdString(company.url), this);
    url_->setObjectName("1006");
    auto* companyGroup = new QGroupBox(QStringLiteral("公司信息"), this);
    auto* companyGrid = new QGridLayout(companyGroup);
    companyGrid->addWidget(new QLabel(QStringLiteral("名称"), companyGroup), 0, 0);
    companyGrid->addWidget(companyName_, 0, 1);
    companyGrid->addWidget(new QLabel(QStringLiteral("网站"), companyGroup), 1, 0);
    companyGrid->addWidget(url_, 1, 1);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(add_);
    listButtons->addWidget(delete_);
    auto* left = new QVBoxLayout;
    left->addWidget(list_);
    left->addLayout(listButtons);
    auto* right = new QVBoxLayout;
    right->addWidget(rightsGroup);
    right->addWidget(companyGroup);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);

    addDialog_ = new CUserAdd(this);

    connect(user_, &QRadioButton::clicked, this, [this] { showLevel(kUserLevel); });
    connect(visitor_, &QRadioButton::clicked, this, [this] { showLevel(kVisitorLevel); });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { onUserClicked(row); });
    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(delete_, &QPushButton::clicked, this, [this] { onDelete(); });
    connect(companyName_, &QLineEdit::textEdited, this, [this] { onCompanyEdited(); });
    connect(url_, &QLineEdit::textEdited, this, [this] { onCompanyEdited(); });

    // Opening.
    fillList();
    row_ = openingRightsRow();
    user_->setChecked(true);
    showRow();
    for (QWidget* w : std::initializer_list<QWidget*>{add_, delete_, user_, visitor_, companyName_, url_})
        w->setEnabled(guardCommand(w, Command::ManageUsers));
    for (QCheckBox* box : boxes_) box->setEnabled(guardCommand(box, Command::ManageUsers));
}

CUserManage::~CUserManage() = default;

int CUserManage::selectedLevel() const { return visitor_->isChecked() ? kVisitorLevel : kUserLevel; }

void CUserManage::fillList() {
    list_->setRowCount(0);
    for (const std::string& name : managedUserNames()) {
        int r = list_->rowCount();
        list_->insertRow(r);
        list_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(name)));
    }
}

void CUserManage::showLevel(int level) {
    row_ = shownRightsRow(level);
    showRow();
}

void CUserManage::showRow() {
    for (std::size_t i = 0; i < kBoxes.size(); ++i) boxes_[i]->setChecked(row_.*kBoxes[i].column == 1);
}

void CUserManage::onBoxClicked() {
    for (std::size_t i = 0; i < kBoxes.size(); ++i) row_.*kBoxes[i].column = boxes_[i]->isChecked() ? 1 : 0;
    if (!storeRightsRow(selectedLevel(), row_)) platform::messageBoxes().show(kRightsChangeFailedText);
}

void CUserManage::onUserClicked(int row) {
    QTableWidgetItem* item = list_->item(row, 0);
    if (!item) return;
    std::optional<int> level = userLevel(item->text().toStdString());
    if (!level) return;
    (*level == kVisitorLevel ? visitor_ : user_)->setChecked(true);
    showLevel(selectedLevel());
}

void CUserManage::onAdd() {
    if (addDialog_->exec() != QDialog::Accepted) return;
    int r = list_->rowCount();
    list_->insertRow(r);
    list_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(addDialog_->addedName())));
}

void CUserManage::onDelete() {
    auto& boxes = platform::messageBoxes();
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> names;
    for (int r : rows)
        if (QTableWidgetItem* item = list_->item(r, 0)) names.push_back(item->text().toStdString());
    for (const std::string& name : names) {
        if (name == kRootName) {
            boxes.show(kRootNotDeletableText);
            return;
        }
        if (boxes.show(confirmDeleteText(name), kDeleteCaption, platform::BoxIcon::Warning,
                       platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
            return;
        if (deleteUser(name) != DeleteOutcome::Deleted) {
            boxes.show(kNotDeletedText);
            return;
        }
        boxes.show(kDeletedText);
        fillList();
    }
}

void CUserManage::onCompanyEdited() {
    CompanyInfo info{companyName_->text().toStdString(), url_->text().toStdString()};
    if (!storeCompanyInfo(info.name, info.url)) {
        platform::messageBoxes().show(kRightsChangeFailedText);
        return;
    }
    if (changed_) changed_(info);
}

}  // namespace users
