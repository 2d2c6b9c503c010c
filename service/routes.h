// The service's endpoints: the panel's login exchange, the pages opened by
// machine identity, sign-up, the account's lists; plus the limits and error
// replies that every request is held to.
#pragma once

namespace httplib {
class Server;
}

void configure_server(httplib::Server& server);
