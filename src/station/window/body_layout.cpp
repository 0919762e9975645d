/*
 * Places two widgets side by side and shares a change of width between them, measured from the
 * widest maximized body seen. setGeometry brings that reference up to date first, then gets the
 * left width from treeColumnWidth and gives the right side the rest. setSides has to come before
 * any other item is added, because positions 0 and 1 are taken as left and right.
 */
#include "body_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace station::window {

// With a reference of 1920, a body of 1600 gives 300 - 160 = 140; at 1500 the 90 is raised to 120.
// The tree's minimum is applied last, so it wins when both minimums cannot fit.
int treeColumnWidth(int width, int referenceWidth, int spacing) {
    int left = kTreeWidthAtOpening + (width - referenceWidth) / 2;
    int most = width - spacing - kMinPageWidth;
    return std::max(kMinTreeWidth, std::min(left, most));
}

BodyLayout::BodyLayout(QWidget* parent) : QLayout(parent) {
    setSpacing(4);
    setContentsMargins(0, 0, 0, 0);
}

BodyLayout::~BodyLayout() {
    // Deleting a QWidgetItem leaves its widget alive.
    for (QLayoutItem* item : items_) delete item;
}

void BodyLayout::setSides(QWidget* left, QWidget* right) {
    addChildWidget(left);
    addChildWidget(right);
    items_.push_back(new QWidgetItem(left));
    items_.push_back(new QWidgetItem(right));
    invalidate();
}

void BodyLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* BodyLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The item leaves the list, so the caller has to delete it.
QLayoutItem* BodyLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int BodyLayout::count() const { return static_cast<int>(items_.size()); }

QSize BodyLayout::sizeHint() const { return {kTreeWidthAtOpening + spacing() + 600, 400}; }

QSize BodyLayout::minimumSize() const { return {kMinTreeWidth + spacing() + kMinPageWidth, 100}; }

void BodyLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.size() < 2) return;
    int gap = std::max(0, spacing());
    // A window manager maximizes after the window is shown, so the state
    // may say maximized while a smaller size is still being laid out: the
    // widest body seen while maximized is the maximized one.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window && window->isVisible() && (window->windowState() & Qt::WindowMaximized))
        reference_ = std::max(reference_, rect.width());
    // Without a reference the width is compared with itself, the difference is 0 and the column
    // stays at 300 if the page's minimum allows.
    int reference = reference_ > 0 ? reference_ : rect.width();
    int left = treeColumnWidth(rect.width(), reference, gap);
    items_[0]->setGeometry(QRect(rect.left(), rect.top(), left, rect.height()));
    items_[1]->setGeometry(
        QRect(rect.left() + left + gap, rect.top(), rect.width() - left - gap, rect.height()));
}

}  // namespace station::window
