// Where the account service lives: kServiceBase, the origin that
// service_address() puts in front of every path. Compiled once per service
// address (see account/CMakeLists.txt), so the program and its end-to-end
// copy differ only in this file's object.
#include "account/pages.h"

const char* const kServiceBase = MARUVEL_SERVICE_BASE;
