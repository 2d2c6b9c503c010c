// The pages of a remote design session's live stream: the designer's live
// voice page and the customer's viewer page, both playing the session's HLS
// stream, which the service relays from the local ingest.
#pragma once

#include <string>

namespace httplib {
class Server;
}

// Loads the player's scripts (hls.min.js and live.js) from `web_folder`, or
// serves the pages without a player when it is empty, and sets the ingest's
// HLS origin (http://host:port). False with a message when either is wrong.
bool live_pages_setup(const std::string& web_folder, const std::string& hls_origin, std::string& error);
void add_live_pages(httplib::Server& server);
