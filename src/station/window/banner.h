// The title banner (button 1028): a 528 x 29 picture with the company name
// in "黑体" 15 point, RGB(30, 144, 255), word-wrapped in the rectangle from
// x = 460 - 10 x (the name's length in GBK bytes) to 528 and from y = 3 to 62,
// shown centred on a 400 x 25 button 7 pixels from the top; a click opens the
// system's web address.
#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QRect>

#include <optional>
#include <string>

namespace station::window {

inline constexpr int kBannerPictureWidth = 528;
inline constexpr int kBannerPictureHeight = 29;
inline constexpr int kBannerButtonWidth = 400;
inline constexpr int kBannerButtonHeight = 25;
inline constexpr int kBannerTop = 7;

// Where the name goes on the picture, for a name of `gbkBytes` bytes.
QRect bannerTextRect(std::size_t gbkBytes);

QPixmap drawBanner(const std::string& companyName);

// What a click may open: http and https addresses; an address without a
// scheme ("www.example.com") as http. Anything else (file paths, other
// schemes) is refused, so a stored text cannot start a program.
std::optional<std::string> bannerLink(const std::string& url);

class TitleBanner : public QPushButton {
public:
    explicit TitleBanner(QWidget* parent = nullptr);

    void setCompany(const std::string& companyName, const std::string& url);
    const QPixmap& picture() const { return picture_; }
    const std::string& companyName() const { return companyName_; }
    const std::string& url() const { return url_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openLink();

    QPixmap picture_;
    std::string companyName_;
    std::string url_;
};

}  // namespace station::window
