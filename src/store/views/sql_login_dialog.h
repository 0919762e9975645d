// CSqlLogin, the database credential dialog (dialog 129): account name and
// password, OK stores and tests them, and behind the expand button the action
// that drops the station's database. Controls carry their resource numbers as
// object names ("1003").
#pragma once

#include "store/account.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QFrame;

namespace store {

class CSqlLogin : public QDialog {
public:
    explicit CSqlLogin(QWidget* parent = nullptr);

    Account account() const;
    bool isExpanded() const { return expanded_; }

    // Window sizes in pixels: on opening, and what the expand button sets.
    static constexpr QSize kCollapsedOnOpen{210, 145};
    static constexpr QSize kExpanded{310, 149};
    static constexpr QSize kCollapsed{220, 149};

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setWindowSize(QSize size);
    void toggleExpanded();
    void onOk();
    void onDropDatabase();
    void selectPassword();

    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* dropButton_;
    bool expanded_ = false;
};

}  // namespace store

// Resource numbers of the database login (dialog 129): its controls' objectName.
namespace store::ids::CSqlLogin {

inline constexpr int kDialog = 129;
inline constexpr int kUser = 1003;
inline constexpr int kPassword = 1004;
inline constexpr int kOkButton = 1;         // "确定"
inline constexpr int kCancelButton = 2;     // "取消"
inline constexpr int kExpandButton = 1000;  // "……"
inline constexpr int kDropButton = 1005;    // "删除\n旧数据库"

}  // namespace store::ids::CSqlLogin
