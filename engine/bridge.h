// The bridge to the streaming engine library: runs one remote design session
// on a worker thread and asks it to stop. All three are called on the UI thread.
#pragma once

// Starts a session for the current userphone; returns at once. While an
// earlier session is still loading or running, that one is ended and the new
// session (with the phone as it is now) starts once it is over.
void start_streamer_worker();
// Asks a running session to end, or keeps a session still loading from
// starting the engine; does nothing when no session is running.
void stop_streamer();
// Last step of the shutdown: ends a running session, waits a few seconds for
// it and releases the library unless the engine is still inside main2.
void release_libstreamer();
