// Storage of the account profile and its start-up values. Never reset during
// a run: only an accepted login replaces the values.
#include "account/profile.h"

std::string username = "新用户";
std::string userphone = "13800000000";
std::string userlevel = "1";
std::string macaddr = "000000000000";
