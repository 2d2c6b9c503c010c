// The bridge to the streaming engine library: runs one remote design session
// on a worker thread and asks it to stop. All three are called on the UI thread.
#pragma once

// Starts a session for the current userphone; returns at once.
void start_streamer_worker();
// Asks a running session to end; does nothing when no session is running.
void stop_streamer();
// Last step of the shutdown: forgets the entry points and releases the library.
void release_libstreamer();
