// The account profile: who is signed in on this PC. Written only by a login
// attempt on the UI thread; read by the dialogs, the page launcher and the
// engine bridge (which takes its own copy of the phone).
#pragma once
#include <string>

extern std::string username;
extern std::string userphone;
extern std::string userlevel;
extern std::string macaddr;
