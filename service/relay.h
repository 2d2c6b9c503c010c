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
// The stream ended: stop its copy, remove its mountpoint and the tokens
// handed out for it.
void relay_stop(const std::string& stream_id);
void relay_stop_all();

// A new token for watching the stream's mountpoint, with the mountpoint's
// id and pin; false when the stream has no relay.
bool relay_viewer(const std::string& stream_id, std::string& token, uint64_t& mountpoint, std::string& pin);
