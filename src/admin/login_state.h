// The logged-in user, process-wide. Written by a successful login (at start
// and through "更改用户") and by the own-account dialog; read by the pages on
// the user-interface thread before protected actions:
//
//   if (!users::hasRight(users::Right::AlarmAck)) { boxes.show(users::kNoAlarmAckRightText); return; }
#pragma once

#include "rights.h"

#include <optional>
#include <string>

namespace users {

struct LoginState {
    std::string name;  // User_Name of the row
    int level = 0;     // User_Right of the row
    // id of the row: changes of the own account address it by id, because
    // the server compares names without regard to case ("Root" = "root").
    int rowId = 0;
    // The stored hash of the password typed at the login; the own-account
    // dialog checks typed passwords against it, so the password itself is
    // not kept.
    std::string passwordHash;
    Rights rights;
};

// Nobody is logged in before the first successful login.
std::optional<LoginState> currentLogin();
void setCurrentLogin(const LoginState& state);
void clearCurrentLogin();  // for tests: back to nobody

// The logged-in user's name; empty before the first login. The audit rows
// carry it.
std::string currentUserName();

// True once a login has succeeded in this run.
bool loggedInOnce();

// The right of the logged-in user; false when nobody is logged in.
bool hasRight(Right right);

}  // namespace users
