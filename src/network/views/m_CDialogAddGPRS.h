// m_CDialogAddGPRS, the web-service line dialog (dialog 266 "AddGPRS";
// "NewGPRS" when editing): the switch, the service address and port, the
// account-set code, user name and password. OK logs in through the
// web-service thread and waits for its reply with a dot animation; a
// successful login stores the line (network::saveWebServiceLine) off the
// user-interface thread, the dialog live meanwhile.
#pragma once

#include "network/gprs_commands.h"
#include "network/gprs_line.h"
#include "network/web_messages.h"

#include "acquisition/line_table.h"
#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace network::views {

class m_CDialogAddGPRS : public QDialog {
public:
    // `postWeb` posts to the web-service thread; the owner passes the
    // thread's replies to onWebReply() while the dialog is open.
    m_CDialogAddGPRS(acquisition::LineTable& table, Poster postWeb, QWidget* parent = nullptr);

    // Add mode (empty fields) or edit mode (the line's settings).
    void setEditMode(const std::optional<WebLineSettings>& line);
    bool editMode() const { return edit_; }
    void onWebReply(const platform::Message& m);

    WebLineSettings fields() const;
    QPushButton* okButton() const { return ok_; }

    // The line is being stored (off the UI thread).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return busyMark_; }

private:
    void onOk();
    void animate();
    void save();
    void saved(const SaveOutcome& outcome);

    acquisition::LineTable& table_;
    Poster postWeb_;
    bool edit_ = false;
    bool waiting_ = false;
    int dots_ = 0;
    WebLineSettings sent_;
    QCheckBox* enabled_;
    QLineEdit* address_;
    QLineEdit* port_;
    QLineEdit* code_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* ok_;
    QTimer* timer500_;
    widgets::BusyMark busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace network::views

// Resource numbers of the web-service line dialog (dialog 266): its controls' objectName.
namespace network::views::ids::m_CDialogAddGPRS {

inline constexpr int kDialog = 266;
inline constexpr int kAddress = 1091;
inline constexpr int kPort = 1004;
inline constexpr int kCode = 1015;
inline constexpr int kUser = 1016;
inline constexpr int kPassword = 1005;
inline constexpr int kEnabled = 1007;

}  // namespace network::views::ids::m_CDialogAddGPRS
