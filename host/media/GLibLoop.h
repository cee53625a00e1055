#pragma once

// GLib's default main context (GTK, WebKit, GStreamer) inside the one run loop: each pass
// dispatches its ready sources (a bounded number), and the wait between passes polls its
// descriptors beside SDL's. Processes without a web or video view never call this and never
// touch GLib. Main thread only.
namespace host::glib {

// Once: takes the default context for the main thread and hooks it into the run loop.
void attach();
bool attached();
// Dispatches what is ready now, then puts the engine's GL context back.
void dispatchPending();

} // namespace host::glib
