#pragma once

/** The X display as the tests use it (under Xvfb); Xlib stays out of the test files,
    whose JUCE names it would clash with. */
namespace TestWindowSystem
{
/** Makes Xlib thread-safe and X errors non-fatal. A console program under Xvfb otherwise
    dies on the first X error that a window on the desktop provokes. Call before JUCE opens
    the display. */
void prepareDisplayConnection();

/** JUCE reads the window system's events only when its X connection has data waiting, so
    an event that one of its own round trips already pulled into Xlib's queue (a focus
    change, say) waits for the next one. This sends each JUCE window a client message that
    JUCE ignores, so that the next turn of the message loop handles every event so far. */
void wakeWindowEvents();
} // namespace TestWindowSystem
