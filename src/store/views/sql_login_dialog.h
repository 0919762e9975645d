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
