/*
 * Lets a test act on a modal dialog that blocks its caller, and saves pictures of widgets. The
 * step is queued before the dialog is opened, then runs from the dialog's own event loop.
 */
#include "support/widgets.h"
#include "support/environment.h"
#include "support/wait.h"

#include <QPixmap>
#include <QTimer>

#include <filesystem>

namespace test_support {

void whenModal(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* modal = nullptr;
        // Keeps the events running until the dialog shows, as the timer may fire before it does.
        waitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; },
                std::chrono::seconds(30));
        ASSERT_NE(modal, nullptr) << "no modal dialog came up";
        step(modal);
    });
}

namespace {

bool savePicture(const QPixmap& picture, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return picture.save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace

bool saveShot(QWidget& w, const std::string& file) {
    const QPixmap picture = w.grab();
    const bool saved = savePicture(picture, workPath(file));
    const std::string shots = env("TORLAX_SCREENSHOTS");
    // The extra copy does not affect the result; only the one in the work directory counts.
    if (!shots.empty()) savePicture(picture, std::filesystem::path(shots) / file);
    return saved;
}

}  // namespace test_support
