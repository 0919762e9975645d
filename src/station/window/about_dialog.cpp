/*
 * Builds a fixed-size dialog from an icon, two lines of text and an OK button that accepts it,
 * arranged in a two-column grid.
 */
#include "about_dialog.h"

#include "window_icons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace station::window {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kAboutDialog));
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* icon = new QLabel(this);
    icon->setPixmap(stationIcon().pixmap(32, 32));
    auto* version = new QLabel(QString::fromUtf8(kAboutVersionText), this);
    auto* notice = new QLabel(QString::fromUtf8(kAboutNotice), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // The icon spans both text rows, which keeps the version and the notice together beside it.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(notice, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // Has to follow the layout and the texts, because the size hint is computed from them; the
    // user cannot resize the dialog afterwards.
    setFixedSize(sizeHint());
}

}  // namespace station::window
