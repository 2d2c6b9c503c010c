// The WebRTC relay of the live streams: while a stream is being published to
// the ingest, a Janus mountpoint for it and an ffmpeg that copies its video,
// without re-encoding, from the ingest (RTMP) into the mountpoint (RTP).
#pragma once

#include <cstdint>
#include <string>

// Where the streams are played from: rtmp://127.0.0.1:port/live (the ingest).
void relay_setup(const std::string& rtmp_base);

// The ingest took a stream: make its mountpoint and start its copy. Without
// Janus, or when Janus does not answer, the stream has no relay (the pages
// play HLS); the next publish tries again.
void relay_start(const std::string& stream_id);
// The stream ended: stop its copy, remove its mountpoint, its audio room and
// the tokens handed out for it.
void relay_stop(const std::string& stream_id);
void relay_stop_all();

// What a page needs to use the stream's relay: a new token, the mountpoint
// and its pin, and the session's audio room (PC voice) with its pin, or 0.
struct Ticket {
    std::string token;
    uint64_t mountpoint = 0;
    std::string pin;
    uint64_t room = 0;
    std::string room_pin;
};
// False when the stream has no relay. With `open_voice` (the designer's page
// with PC voice) the stream gets its audio room if it has none yet; other
// pages get the room only when it exists.
bool relay_ticket(const std::string& stream_id, bool open_voice, Ticket& ticket);
