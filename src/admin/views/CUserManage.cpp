/*
 * Lists the users, edits the rights of the two levels and stores the company name and web address.
 * Apart from adding a user, which its dialog does, the reads and writes go through job_: the
 * worker lambdas use copied values, and the result lambdas touch the widgets. row_ is the shared
 * copy of the rights: a row that was read replaces it, a box click changes it, and showRow() draws
 * it. Work is announced with showBusy(), and its result handler starts with arrived(), so the mark
 * stays until nothing is outstanding.
 */
#include "CUserManage.h"

#include "admin/command_guard.h"

#include "CUserAdd.h"
#include "admin/company_info.h"
#include "admin/login.h"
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

// Ties a check box to the RightsRow column it shows and sets. The member pointer lets showRow()
// and onBoxClicked() walk the columns in one loop, and the table index is also the index in
// boxes_.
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
    : QWidget(parent), changed_(std::move(changed)), job_(this) {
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
    busyMark_ = std::make_unique<widgets::BusyMark>(list_);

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
        // Two boxes to a row below the radio buttons in row 0: index 4 goes to row 1 + 4 / 2 = 3,
        // column 4 % 2 = 0.
        rightsGrid->addWidget(boxes_[i], 1 + static_cast<int>(i) / 2, static_cast<int>(i) % 2);
        // clicked is emitted for the user's clicks but not for setChecked(), so drawing a row in
        // showRow() does not store it again.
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

    // One dialog serves all additions, which is why the name and level typed last are still there
    // at the next opening.
    addDialog_ = new CUserAdd(this);

    connect(user_, &QRadioButton::clicked, this, [this] { showLevel(kUserLevel); });
    connect(visitor_, &QRadioButton::clicked, this, [this] { showLevel(kVisitorLevel); });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { onUserClicked(row); });
    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(delete_, &QPushButton::clicked, this, [this] { onDelete(); });
    // textEdited ignores setText(), so a change made by code would not be stored.
    connect(companyName_, &QLineEdit::textEdited, this, [this] { onCompanyEdited(); });
    connect(url_, &QLineEdit::textEdited, this, [this] { onCompanyEdited(); });

    // Opening.
    user_->setChecked(true);
    // Draws the initial row_ so that the boxes have a defined state until the opening read
    // replaces it.
    showRow();
    for (QWidget* w : std::initializer_list<QWidget*>{add_, delete_, user_, visitor_, companyName_, url_})
        w->setEnabled(guardCommand(w, Command::ManageUsers));
    for (QCheckBox* box : boxes_) box->setEnabled(guardCommand(box, Command::ManageUsers));
    // The company fields are the main window's and need no row.
    std::vector<QWidget*> off = rowControls();
    off.insert(off.end(), {add_, delete_});
    showBusy(widgets::kReadingText, off);
    struct Opening {
        std::optional<std::vector<std::string>> names;
        RightsRow row = defaultRightsRow(kUserLevel);
    };
    job_.run<Opening>(
        [](const std::atomic<bool>&) {
            Opening o;
            o.names = readManagedUserNames();
            // The rights are read after the names have been read successfully; otherwise the
            // default row of the user level is kept.
            if (o.names) o.row = openingRightsRow();
            return o;
        },
        [this](const Opening& o) {
            arrived();
            if (!o.names) platform::messageBoxes().show(kLoginNoDatabaseText);
            // A failed read is shown as an empty list, after the message, with the default rights
            // beside it.
            fillList(o.names.value_or(std::vector<std::string>{}));
            row_ = o.row;
            showRow();
        });
}

CUserManage::~CUserManage() = default;

int CUserManage::selectedLevel() const { return visitor_->isChecked() ? kVisitorLevel : kUserLevel; }

// The controls that show a row or choose which one is shown. They are locked during a read so that
// no click changes row_ just before the arriving row replaces it.
std::vector<QWidget*> CUserManage::rowControls() const {
    std::vector<QWidget*> controls{list_, user_, visitor_};
    controls.insert(controls.end(), boxes_.begin(), boxes_.end());
    return controls;
}

void CUserManage::showBusy(const char* text, const std::vector<QWidget*>& off) {
    // If a reading note is up and a box click passes "", the note stays. If the mark is hidden, ""
    // replaces the text left from earlier work, so an old note does not come back.
    if (*text || !busyMark_->shown()) busyText_ = text;
    busyMark_->show(busyText_, off);
}

void CUserManage::arrived() {
    // With two stores queued, the first result finds the job still busy and leaves the mark; the
    // last one hides it.
    if (!job_.busy()) busyMark_->hide();
}

// Rebuilds the whole list, so row numbers and items held from before are invalid afterwards.
void CUserManage::fillList(const std::vector<std::string>& names) {
    list_->setRowCount(0);
    for (const std::string& name : names) {
        int r = list_->rowCount();
        list_->insertRow(r);
        list_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(name)));
    }
}

// Replaces the shown rights with those of the level. Checking a radio button from code does not
// come here, so onUserClicked() brings its own row.
void CUserManage::showLevel(int level) {
    showBusy(widgets::kReadingText, rowControls());
    job_.run<RightsRow>([level](const std::atomic<bool>&) { return shownRightsRow(level); },
                        [this](const RightsRow& row) {
                            arrived();
                            row_ = row;
                            showRow();
                        });
}

void CUserManage::showRow() {
    // Exactly 1 ticks a box; any other value in the column shows as unticked.
    for (std::size_t i = 0; i < kBoxes.size(); ++i) boxes_[i]->setChecked(row_.*kBoxes[i].column == 1);
}

void CUserManage::onBoxClicked() {
    // All six boxed columns are taken from the boxes, not just the clicked one. A column holding 2
    // would show unticked and be stored as 0 at the next click on any box. Columns without a box
    // keep what was read.
    for (std::size_t i = 0; i < kBoxes.size(); ++i) row_.*kBoxes[i].column = boxes_[i]->isChecked() ? 1 : 0;
    // Kept in order behind everything before it; the boxes stay live.
    showBusy("", {});
    // The level and the row are copied at the click, so a level chosen before the store runs does
    // not redirect it. A failed store shows a message and leaves the boxes as clicked.
    job_.queue<bool>([level = selectedLevel(), row = row_] { return storeRightsRow(level, row); },
                     [this](bool stored) {
                         arrived();
                         if (!stored) platform::messageBoxes().show(kRightsChangeFailedText);
                     });
}

// Shows the level of the clicked user and that level's rights. The rights belong to the level, so
// a later box click changes them for the level and not for this user alone.
void CUserManage::onUserClicked(int row) {
    QTableWidgetItem* item = list_->item(row, 0);
    if (!item) return;
    struct Shown {
        int level = kUserLevel;
        RightsRow row;
    };
    showBusy(widgets::kReadingText, rowControls());
    // The name is copied out of the item here because the worker must not touch widgets, and the
    // list may be rebuilt meanwhile.
    job_.run<std::optional<Shown>>(
        [name = item->text().toStdString()](const std::atomic<bool>&) -> std::optional<Shown> {
            std::optional<int> level = userLevel(name);
            if (!level) return std::nullopt;
            // The radio buttons know two levels; any other shows as "用户".
            const int shown = *level == kVisitorLevel ? kVisitorLevel : kUserLevel;
            return Shown{shown, shownRightsRow(shown)};
        },
        [this](const std::optional<Shown>& shown) {
            arrived();
            // Without a level for the name, the radio buttons and boxes keep their former state.
            if (!shown) return;
            (shown->level == kVisitorLevel ? visitor_ : user_)->setChecked(true);
            row_ = shown->row;
            showRow();
        });
}

// The dialog has already stored the account, so its name is appended at the end without reading
// the list again.
void CUserManage::onAdd() {
    if (addDialog_->exec() != QDialog::Accepted) return;
    int r = list_->rowCount();
    list_->insertRow(r);
    list_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(addDialog_->addedName())));
}

void CUserManage::onDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // The selection model promises no row order. Sorting makes the questions follow the list from
    // top to bottom: rows 4, 1, 2 are asked as 1, 2, 4.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> names;
    // Names are collected instead of rows because the list is refilled after a deletion and the
    // row numbers would then point at other users.
    for (int r : rows)
        if (QTableWidgetItem* item = list_->item(r, 0)) names.push_back(item->text().toStdString());
    deleteFrom(std::move(names), 0);
}

// One name after the other: asked, deleted in the background, the list
// read again, then the next.
void CUserManage::deleteFrom(std::vector<std::string> names, std::size_t next) {
    // Ends the chain, and also covers an empty selection.
    if (next >= names.size()) return;
    auto& boxes = platform::messageBoxes();
    const std::string name = names[next];
    // The root account ends the whole chain. With "a", root and "b" selected, "a" is asked about
    // first, then the root message appears and "b" is not reached. Cancelling a question below
    // ends it the same way.
    if (name == kRootName) {
        boxes.show(kRootNotDeletableText);
        return;
    }
    if (boxes.show(confirmDeleteText(name), kDeleteCaption, platform::BoxIcon::Warning,
                   platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
        return;
    struct Deleted {
        bool deleted = false;
        std::optional<std::vector<std::string>> names;
    };
    // The list and both buttons are locked so that no second chain can start while this one
    // deletes.
    showBusy(widgets::kWritingText, {list_, add_, delete_});
    job_.queue<Deleted>(
        [name] {
            Deleted d;
            d.deleted = deleteUser(name) == DeleteOutcome::Deleted;
            // The list is read again in the same job, so it already reflects the deletion when the
            // result arrives.
            if (d.deleted) d.names = readManagedUserNames();
            return d;
        },
        [this, names = std::move(names), next](const Deleted& d) {
            // The mark is updated before the boxes below, which wait for the user.
            arrived();
            auto& boxes = platform::messageBoxes();
            if (!d.deleted) {
                boxes.show(kNotDeletedText);
                return;
            }
            boxes.show(kDeletedText);
            if (d.names) {
                fillList(*d.names);
            } else {  // deleted, but the list could not be read again
                const QString gone = QString::fromStdString(names[next]);
                // Runs from the last row up, because removing a row shifts those below it and a
                // forward loop would skip one.
                for (int r = list_->rowCount() - 1; r >= 0; --r)
                    if (list_->item(r, 0) && list_->item(r, 0)->text() == gone) list_->removeRow(r);
            }
            // The next question starts from this result, after the list has been refreshed, so the
            // questions and deletions do not overlap.
            deleteFrom(names, next + 1);
        });
}

void CUserManage::onCompanyEdited() {
    // Both fields are copied at the keystroke. The copy is what gets stored and what changed_
    // receives, even if the user has typed on by the time the result arrives.
    CompanyInfo info{companyName_->text().toStdString(), url_->text().toStdString()};
    // Every keystroke is stored, in order; the fields stay live.
    showBusy("", {});
    job_.queue<bool>([info] { return storeCompanyInfo(info.name, info.url); },
                     [this, info](bool stored) {
                         arrived();
                         if (!stored) {
                             platform::messageBoxes().show(kRightsChangeFailedText);
                             return;
                         }
                         if (changed_) changed_(info);
                     });
}

}  // namespace users
