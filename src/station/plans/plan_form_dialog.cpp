/*
 * Builds one form for adding and changing a plan, with the differing numbers, texts and check
 * passed in by the derived dialogs. Confirming runs that check on the two edits and closes the
 * dialog only when nothing is refused. The dialog stores no plan itself: after acceptance the
 * caller reads name() and path().
 */
#include "plan_form_dialog.h"

#include "platform/message_box.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace station::plans {

namespace {

constexpr int kNameEdit = 1083;
constexpr int kChooseButton = 1085;

}  // namespace

// The check is copied into the dialog because the derived constructors pass a temporary Form that
// is gone once construction ends.
PlanFormDialog::PlanFormDialog(const Form& form, QWidget* parent) : QDialog(parent), check_(form.check) {
    setObjectName(QString::number(form.dialogId));
    setWindowTitle(QString::fromUtf8(form.caption));
    name_ = new QLineEdit(this);
    name_->setObjectName(QString::number(kNameEdit));
    path_ = new QLineEdit(this);
    path_->setObjectName(QString::number(form.pathEditId));
    path_->setMinimumWidth(380);
    auto* choose = new QPushButton(QStringLiteral("..."), this);
    choose->setObjectName(QString::number(kChooseButton));
    // Without this the button would become the default one while focused, and Enter would open the
    // file chooser instead of confirming.
    choose->setAutoDefault(false);
    choose->setFixedWidth(36);
    auto* ok = new QPushButton(QString::fromUtf8(form.okText), this);
    ok->setObjectName(QString::number(form.okId));
    ok->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("平面名称:"), this), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("存放目录:"), this), 1, 0);
    grid->addWidget(path_, 1, 1);
    grid->addWidget(choose, 1, 2);
    grid->addWidget(ok, 2, 1, 1, 2, Qt::AlignRight);

    connect(choose, &QPushButton::clicked, this, [this] { choosePicture(); });
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
}

std::string PlanFormDialog::name() const { return name_->text().toStdString(); }
std::string PlanFormDialog::path() const { return path_->text().toStdString(); }

void PlanFormDialog::setValues(const std::string& name, const std::string& path) {
    name_->setText(QString::fromStdString(name));
    path_->setText(QString::fromStdString(path));
}

void PlanFormDialog::confirm() {
    // The check returns the text to show, or no value when the input is acceptable. After a
    // refusal the dialog stays open with the entries intact.
    if (std::optional<std::string> refused = check_(name(), path())) {
        platform::messageBoxes().show(*refused, platform::kNoticeCaption, platform::BoxIcon::Warning);
        return;
    }
    accept();
}

void PlanFormDialog::choosePicture() {
    QString file =
        QFileDialog::getOpenFileName(this, QString(), path_->text(), QString::fromUtf8(kPictureFilter));
    // A cancelled chooser returns an empty string, which must not wipe the path already entered.
    if (!file.isEmpty()) path_->setText(file);
}

// The Form values go by position: dialog, caption, path edit, confirming button, its text, check.
// Swapping the numbers would still compile.
CDialog_NewPlane::CDialog_NewPlane(QWidget* parent)
    : PlanFormDialog({261, "添加平面图", 1084, 1086, "确认添加", checkNewPlan}, parent) {}

CDialog_UpdataPlane::CDialog_UpdataPlane(const Plan& plan, QWidget* parent)
    : PlanFormDialog({262, "修改平面图", 1087, 1088, "确认修改", checkChangedPlan}, parent) {
    // The edits exist only after the base constructor has run, so they are filled here.
    setValues(plan.name, plan.path);
}

}  // namespace station::plans
