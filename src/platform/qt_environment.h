// How the station meets Qt's own output and texts: the chatter of Qt and its
// plugins kept off the operator's terminal, and Qt's translations loaded so
// that file, print and message dialogs speak the station's language.
#pragma once

#include <string>

class QCoreApplication;

namespace platform {

enum class QtChatter {
    // The desktop and the service: Qt's debug lines (a plugin's ">>>> listing
    // codecs") dropped, its warnings into the station's log.
    IntoLog,
    // One-shot commands whose output is read by people or scripts: only
    // Qt's critical and fatal messages reach standard error.
    Quiet,
};

// Installs the message handler; call before the application object exists.
void routeQtMessages(QtChatter how);

// The Qt catalogue ("qtbase_zh_CN") for the system's language: Chinese when
// the system names none (C, POSIX) or one Qt has no catalogue for. Installs it
// in app and returns its name; empty when no catalogue could be loaded
// (Debian's qt6-translations-l10n missing).
std::string installQtTranslations(QCoreApplication& app);

}  // namespace platform
