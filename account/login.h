// One login attempt against the account service.
#pragma once
#include <string>

// Returns 1 when the service accepted the attempt and the account profile has
// been replaced, 0 otherwise (the reason has gone to standard error).
// UI thread only; blocks for at most the transfer limit.
int login(std::string phone, std::string password);
