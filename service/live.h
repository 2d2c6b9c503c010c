// The pages of a remote design session's live stream.
#pragma once

namespace httplib { class Server; }

void add_live_routes(httplib::Server& server);
