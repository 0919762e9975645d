// The main window's body: the tree column (tree 1001, list 1034, plan list
// 1082, one shown at a time) on the left and the tab control 1002 with the
// pages on the right. At the opening size, the maximized window, the left
// column is 300 pixels wide; every change of the width from there goes half
// to each side, and both take the whole height. Until the window has been
// maximized (a desktop without a window manager never does) the column
// keeps its 300 pixels.
#pragma once

#include <QLayout>

#include <vector>

namespace station::window {

inline constexpr int kTreeWidthAtOpening = 300;
// Neither side is squeezed below these, however small the window gets.
inline constexpr int kMinTreeWidth = 120;
inline constexpr int kMinPageWidth = 200;

// Width of the left column for a body `width` pixels wide, when it was
// `referenceWidth` wide at the opening.
int treeColumnWidth(int width, int referenceWidth, int spacing);

class BodyLayout : public QLayout {
public:
    explicit BodyLayout(QWidget* parent = nullptr);
    ~BodyLayout() override;

    // The two sides; the layout does not own the widgets.
    void setSides(QWidget* left, QWidget* right);
    // The body's width in the maximized window; 0 before it was maximized.
    int referenceWidth() const { return reference_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> items_;  // 0 left, 1 right
    int reference_ = 0;
};

}  // namespace station::window
