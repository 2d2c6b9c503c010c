// The live streams and their WebRTC relays. A stream is live from the
// ingest's accepted publish until that same publish ends (the ingest's
// client id tells publishes apart). While it is live and Janus runs, it has
// a relay: a private Janus mountpoint and an ffmpeg that copies its video,
// without re-encoding, from the ingest (RTMP) into the mountpoint (RTP),
// and, once the designer's page with PC voice asks, a private audio room.
// Each viewer key that asks gets one Janus token, kept while the key opens
// the stream's live session (a customer's key: that session; the designer's
// own: the browser session it belongs to).
#pragma once

#include <cstdint>
#include <string>

#include "service/janus_gate.h"

// Where the streams are played from (rtmp://127.0.0.1:port/live) and the
// ingest's HTTP side (http://127.0.0.1:port), whose /stat lists its publishers.
void relay_setup(const std::string& rtmp_base, const std::string& ingest_origin);

// The ingest asks to take a publish of `stream_id` (its client id
// `client`). False when the stream is already live: the running session
// keeps everything it has. Otherwise the stream is live from now on.
bool relay_publish(const std::string& stream_id, const std::string& client);
// The ingest's publish `client` of the stream ended; a publish it refused,
// or any other, changes nothing.
void relay_publish_done(const std::string& stream_id, const std::string& client);
// The stream's live session in the store, 0 while it is not live.
long long relay_session(const std::string& stream_id);
// The key was ended: its token, and so every Janus session made with it,
// ends now.
void relay_end_key(const std::string& stream_id, const std::string& key_digest);

// Starts the thread that, every two seconds, ends tokens whose key or
// browser session ended, forgets Janus sessions that timed out, and holds
// the table to what the ingest publishes: streams it no longer has end,
// streams it has that the table lacks (the service restarted) are taken
// up, and a live stream whose relay died gets a new one.
void relay_start_sweeps();
// Stops the sweeps and ends every relay (the service stops).
void relay_stop_all();

enum class TicketResult { Issued, NotLive, NoRelay, TooOften, Failed };
// What a page needs to use the stream's relay: the key's token, the
// mountpoint, and the audio room or 0.
struct Ticket {
    std::string token;
    uint64_t mountpoint = 0;
    uint64_t room = 0;
};
// For the viewer key `key_digest` (already checked). With `open_voice` (the
// designer's page with PC voice) the stream gets its audio room if it has
// none yet. A key gets a few tickets a second at most.
TicketResult relay_ticket(const std::string& stream_id, const std::string& key_digest, bool open_voice, Ticket& ticket);

// What a token grants (see janus_gate.h): false unless its key and browser
// session are still valid and its stream is still relayed.
bool relay_grant(const std::string& token, Grant& grant);
