// Applies the command → right table to a widget or an action: enabled when
// the logged-in user holds the right, else disabled with a tooltip (and
// status tip) naming the right it needs. Header-only so that every page's
// library can use it with the Qt it already links.
#pragma once

#include "login_state.h"
#include "rights.h"

#include <QString>

namespace users {

// W is a QWidget or a QAction. Returns whether the command is allowed. A
// widget the page disables for other reasons stays as the page left it when
// the right is held.
template <class W>
bool guardCommand(W* control, Command command) {
    const bool ok = allowed(command);
    const QString missing = QString::fromStdString(missingRightText(command));
    if (!ok) {
        control->setEnabled(false);
        control->setToolTip(missing);
        control->setStatusTip(missing);
    } else if (control->toolTip() == missing) {
        control->setToolTip(QString());
        control->setStatusTip(QString());
    }
    return ok;
}

}  // namespace users
