/*
 * Builds the tabbed dialog by calling each page factory once with the tab widget as parent, then
 * chooses the opening tab through openingTab(). The caller's lost-data flag goes in by reference
 * and is cleared when it has been acted on.
 */
#include "CSystemSet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace maintenance {

int openingTab(bool lostData, const SystemSetPages& pages) {
    return lostData && pages[kDataTab] ? kDataTab : kUserManageTab;
}

CSystemSet::CSystemSet(const SystemSetPages& pages, bool& lostData, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kSystemSetDialog));
    setWindowTitle(QString::fromUtf8(kSystemSetCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("1002"));
    for (int t = 0; t < kSystemSetTabCount; ++t) {
        const auto i = static_cast<std::size_t>(t);
        QWidget* page = pages[i] ? pages[i](tabs_) : nullptr;
        pages_[i] = page;
        // The placeholder keeps tab numbers equal to SystemSetTab. pages_ still holds null, which
        // disables the tab below.
        if (!page) page = new QWidget(tabs_);
        page->setObjectName(QString::number(kSystemSetPageIds[i]));
        tabs_->addTab(page, QString::fromUtf8(kSystemSetTabTexts[i]));
        tabs_->setTabEnabled(t, pages_[i] != nullptr);
    }

    // The tab widget shows the selected page and hides the other three.
    int first = openingTab(lostData, pages);
    // Once cleared, the next dialog opens on user management unless the caller sets the flag
    // again.
    if (first == kDataTab) lostData = false;
    tabs_->setCurrentIndex(first);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs_);
    // The pages store each change at once; the dialog only needs a way out.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setText(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("2"));
    // Otherwise Enter in a page's line edit could press this button and close the dialog.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 480);
}

}  // namespace maintenance
