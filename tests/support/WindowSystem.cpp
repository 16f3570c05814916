/*
 * Both helpers talk to X directly: the first runs before JUCE opens its display, and the second
 * uses a connection of its own that, once opened, stays open for the rest of the run.
 */
#include "support/WindowSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace TestWindowSystem
{
void prepareDisplayConnection()
{
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

void wakeWindowEvents()
{
    static Display* const display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    static const Atom wake = XInternAtom (display, "BRASQUET_TEST_WAKE", False);

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) juce::ComponentPeer::getPeer (i)->getNativeHandle();
        event.xclient.message_type = wake;
        event.xclient.format = 32;
        // With no event mask, X delivers the event to the client that created the window, which is
        // JUCE.
        XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    }

    XFlush (display);
}
} // namespace TestWindowSystem
