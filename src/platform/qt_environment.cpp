/*
 * Sets up Qt for the whole process: routeQtMessages stores the chosen mode in a global that the
 * handler consults for each warning, and installQtTranslations settles on one locale and loads the
 * catalogues for it. Installed translators are children of the application and live as long as it
 * does.
 */
#include "qt_environment.h"

#include "log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace platform {

namespace {

QtChatter g_chatter = QtChatter::IntoLog;

void handleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    switch (type) {
        case QtDebugMsg:
        case QtInfoMsg: return;
        case QtWarningMsg:
            if (g_chatter == QtChatter::IntoLog) logLine("Qt: " + text.toStdString());
            return;
        case QtCriticalMsg:
        case QtFatalMsg: std::fprintf(stderr, "Qt: %s\n", text.toLocal8Bit().constData()); return;
    }
}

// The catalogues the station's windows draw on; the others are not needed.
constexpr const char* kCatalogues[] = {"qtbase", "qtmultimedia"};

}  // namespace

void routeQtMessages(QtChatter how) {
    // Set before the handler is installed, so its first message already meets the chosen mode.
    g_chatter = how;
    qInstallMessageHandler(handleQtMessage);
}

std::string installQtTranslations(QCoreApplication& app) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QLocale locale = QLocale::system();
    auto loads = [&](const QLocale& l) {
        QTranslator probe;
        return l.language() != QLocale::C &&
               probe.load(l, QStringLiteral("qtbase"), QStringLiteral("_"), dir);
    };
    // English needs no catalogue; any other language Qt has none for, and
    // an unset one, fall back to the station's own Chinese.
    if (locale.language() == QLocale::English) return {};
    // A French system with Qt's French catalogue stays French; without it, or under the C locale,
    // Chinese is taken.
    if (!loads(locale)) locale = QLocale(QLocale::Chinese, QLocale::China);
    if (locale.language() == QLocale::Chinese) QLocale::setDefault(locale);
    std::string loaded;
    for (const char* name : kCatalogues) {
        auto* t = new QTranslator(&app);
        if (t->load(locale, QString::fromLatin1(name), QStringLiteral("_"), dir) &&
            app.installTranslator(t)) {
            // This is the file path of the first catalogue that loaded, so it is qtmultimedia's if
            // qtbase failed.
            if (loaded.empty()) loaded = t->filePath().toStdString();
        } else {
            // A translator that is not installed would otherwise stay with the application until
            // its end.
            delete t;
        }
    }
    if (loaded.empty())
        logLine("Qt's translations for " + locale.name().toStdString() + " are not installed");
    return loaded;
}

}  // namespace platform
