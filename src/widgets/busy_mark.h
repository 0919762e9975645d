// What a page shows while its background work waits for the database: the
// busy cursor over an area, a note centred over it ("正在读取数据库，请稍候…"),
// and the controls that would start the same work again disabled. The page
// stays live: it repaints, its timers run, Cancel and the close box work.
//
//   busy_.show(kReadingText, {okButton, list});
//   job_.run<Rows>(..., [this](Rows r) { busy_.hide(); showRows(r); });
#pragma once

#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class QLabel;
class QWidget;

namespace widgets {

inline constexpr const char* kReadingText = "正在读取数据库，请稍候…";
inline constexpr const char* kWritingText = "正在写入数据库，请稍候…";

class BusyMark {
public:
    // The note is a child of `area`, kept centred over it.
    explicit BusyMark(QWidget* area);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // Shows the note (again, with another text, when shown already; none
    // for an empty text) and disables `off`; hide() gives each back the
    // state it had.
    void show(const char* text, const std::vector<QWidget*>& off = {});
    void hide();
    bool shown() const { return shown_; }
    QLabel* note() const { return note_; }

private:
    void place();

    QPointer<QWidget> area_;
    QLabel* note_;
    bool shown_ = false;
    std::vector<std::pair<QPointer<QWidget>, bool>> disabled_;
    QObject* watcher_ = nullptr;
};

}  // namespace widgets
