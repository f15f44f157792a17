// Who a command acts as, and whether that user may change what it changes.
// The run and the commands that change cheques, the posting, the error log,
// the system variables or the rights act as the login running the program,
// or as the user named by the setting `user` where the database allows it;
// what they change needs the right to run TRV06 in the application (the
// setting `app`), as on the clerk's screen.
#pragma once
#include <string>

#include "platform/db/db.h"

namespace cli {

// Whether the command may act as `user`: the login always; another name
// only when the system variable TRV07:UsuarioPorOpcion is 1 (or, for a run
// the clerk's screen started, the user who signed in there). 0 when it may;
// else the refusal, naming where the name came from, is printed and 2
// returned. `subject` and `verb` word the refusal ("the batch", "run").
int check_acting_user(db::Database& database, const std::string& user, const std::string& subject,
                      const std::string& verb, bool for_screen = false);

// The line that says a user may not run TRV06 and which grant gives it.
std::string no_right_message(const std::string& user, const std::string& application, const std::string& address);

// Before a command changes anything: the acting user (as above) and its
// right to run TRV06 in `application`. 0 when both hold; else the refusal
// is printed and 2 (a user not allowed, a database that cannot say) or 1
// (no right) returned.
int check_may_change(db::Database& database, const std::string& address, const std::string& user,
                     const std::string& application);

}  // namespace cli
