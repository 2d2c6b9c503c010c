// Storage of the UI flags and their start-of-run values.
#include "ui/flags.h"

#include <cstring>

// Plain globals shared by the panel and its dialogs, all zero at load until init_ui_flags gives
// them their start values.
bool status_requested;
bool remote_requested;
bool remote_on;
bool logged_in;
bool first_frame;
bool login_requested;
bool status_reopen;
bool quit_requested;
bool login_failed;
char inputname[kInputBufferSize];
char password[kInputBufferSize];

void init_ui_flags()
{
    status_requested = false;
    remote_requested = false;
    remote_on = false;
    logged_in = false;
    // The only flag that starts true; zero-initialised storage alone would leave it false.
    first_frame = true;
    login_requested = false;
    status_reopen = false;
    quit_requested = false;
    login_failed = false;
    std::memset(inputname, 0, sizeof inputname);
    // Clears all 128 bytes, not just the first; sizeof needs a real array here, not a pointer.
    std::memset(password, 0, sizeof password);
}
