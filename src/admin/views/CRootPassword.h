// The first start's choice of the built-in account's password, when the
// installation sets none: password (1004) and repetition (1005), OK (1) and
// Cancel (2). The password leaves the dialog only through password().
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

namespace users {

class CRootPassword : public QDialog {
public:
    explicit CRootPassword(QWidget* parent = nullptr);

    std::string password() const;

    // Runs the dialog; the chosen password, or empty when cancelled.
    static std::optional<std::string> ask(QWidget* parent = nullptr);

private:
    void onOk();

    QLineEdit* password_;
    QLineEdit* repetition_;
};

}  // namespace users

// Resource numbers of the first start's root password dialog: its controls' objectName.
namespace users::ids::CRootPassword {

inline constexpr int kPassword = 1004;
inline constexpr int kRepetition = 1005;

}  // namespace users::ids::CRootPassword
