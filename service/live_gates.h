// The questions the servers around the service ask it about the live
// streams, and the browsers' way to Janus: may this key fetch this file
// (nginx, before relaying each HLS file), may this address publish this
// stream and has that publish ended (the ingest), a ticket for WebRTC (the
// pages), and the gate in front of Janus' public API.
#pragma once

#include <string>

namespace httplib {
class Server;
}

// The callbacks of nginx and the ingest are answered only under a secret
// path, /live/key/<secret> and /live/publish/<secret>, so that no other
// local process can ask; `secret_file` holds the secret (64 hexadecimal
// digits). Without it those callbacks are not answered at all.
bool live_gates_setup(const std::string& secret_file, std::string& error);
void add_live_gates(httplib::Server& server);

// A viewer key (64 hexadecimal digits) opens the files of its stream while
// the live session it belongs to goes on, and only then (Ended once that
// session is over; Refused also once the designer replaced it).
enum class Fetch { Open, NotLive, Ended, Refused };
Fetch viewer_may_fetch(const std::string& key, const std::string& stream_id);
