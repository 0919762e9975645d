/*
 * Draws the company name onto a fixed-size picture and shows that picture on a flat button whose
 * click opens a web address. setCompany renders the picture once and keeps it, so a repaint only
 * copies it. The address is stored as given and goes through bannerLink at each click, so a
 * refused one still appears in the tooltip.
 */
#include "banner.h"

#include "platform/gbk.h"
#include "platform/log.h"

#include <QDesktopServices>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace station::window {

// Longer names start further left: 20 bytes give x = 260. The cap of 46 keeps x from going below
// 0. A QRect built from two points includes both corners, hence the - 1 on the right and 61 as the
// last row.
QRect bannerTextRect(std::size_t gbkBytes) {
    int left = 460 - 10 * static_cast<int>(std::min<std::size_t>(gbkBytes, 46));
    return QRect(QPoint(left, 3), QPoint(kBannerPictureWidth - 1, 61));
}

QPixmap drawBanner(const std::string& companyName) {
    QPixmap picture(kBannerPictureWidth, kBannerPictureHeight);
    QPainter p(&picture);
    // The artwork: a pale band fading to white, with a thin line under it.
    QLinearGradient band(0, 0, kBannerPictureWidth, 0);
    band.setColorAt(0.0, QColor(214, 232, 250));
    band.setColorAt(1.0, QColor(255, 255, 255));
    p.fillRect(picture.rect(), band);
    p.setPen(QColor(30, 144, 255));
    p.drawLine(0, kBannerPictureHeight - 1, kBannerPictureWidth, kBannerPictureHeight - 1);

    QFont font(QStringLiteral("黑体"));
    font.setPointSize(15);
    p.setFont(font);
    p.setPen(QColor(30, 144, 255));
    p.drawText(bannerTextRect(platform::gbkLength(companyName)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(companyName));
    return picture;
}

std::optional<std::string> bannerLink(const std::string& url) {
    std::string text = url;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    text.erase(0, text.find_first_not_of(" \t"));
    if (text.empty()) return std::nullopt;
    QUrl parsed(QString::fromStdString(text), QUrl::StrictMode);
    // A text starting with '/' gets no prefix, so its scheme stays empty and the check below
    // refuses it.
    if (parsed.scheme().isEmpty() && text.find("://") == std::string::npos && text.front() != '/') {
        text = "http://" + text;
        parsed = QUrl(QString::fromStdString(text), QUrl::StrictMode);
    }
    QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return std::nullopt;
    return text;
}

TitleBanner::TitleBanner(QWidget* parent) : QPushButton(parent) {
    setFixedSize(kBannerButtonWidth, kBannerButtonHeight);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { openLink(); });
}

void TitleBanner::setCompany(const std::string& companyName, const std::string& url) {
    picture_ = drawBanner(companyName);
    companyName_ = companyName;
    url_ = url;
    setToolTip(QString::fromStdString(url));
    update();
}

// Both offsets are negative: (400 - 528) / 2 = -64 and (25 - 29) / 2 = -2, so 64 columns are cut
// on each side.
void TitleBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Centred and cut at the button's edges, as a bitmap button shows a
    // picture larger than itself.
    p.drawPixmap((width() - picture_.width()) / 2, (height() - picture_.height()) / 2, picture_);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // A one-pixel outline covers one pixel more than the rectangle's width and height; without
        // the shrink its right and bottom edges would fall outside the button.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TitleBanner::openLink() {
    std::optional<std::string> link = bannerLink(url_);
    if (!link) {
        platform::logLine("banner: the web address \"" + url_ +
                          "\" is not an http or https address; not opened");
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(*link)));
}

}  // namespace station::window
