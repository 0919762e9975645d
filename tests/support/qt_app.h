// The test program's one Qt application, made on first use and kept until
// the process ends, so static destruction never tears Qt down under other
// statics. A program asks for the kind it links (core, gui or widgets); the
// first call makes it, later calls of a kind it is hand it back.
#pragma once

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace test_support {

template <class App>
App& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* app = qobject_cast<App*>(existing);
        if (!app) {
            std::fprintf(stderr, "test support: a %s was asked for, but the program made a %s first\n",
                         App::staticMetaObject.className(), existing->metaObject()->className());
            std::abort();
        }
        return *app;
    }
    static int argc = 1;
    static char name[] = "torlax_test";
    static char* argv[] = {name, nullptr};
    return *new App(argc, argv);
}

// For programs without widgets: timers, queued signals, the window messages.
inline QCoreApplication& coreApp() { return application<QCoreApplication>(); }

}  // namespace test_support
