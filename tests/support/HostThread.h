#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

/** Runs work on a thread with a stack of the size hosts give the threads they restore
    projects on (256 KB, far smaller than a main thread's), and waits for it. Work that
    has not finished after timeoutMilliseconds is taken for a hang: the test fails and
    the process ends there, since a thread cannot be stopped from outside and the run
    would otherwise hang with it. */
inline void runOnHostSizedThread (const std::string& what, const std::function<void()>& work,
                                  int timeoutMilliseconds = 30000)
{
    struct HostThread : juce::Thread
    {
        explicit HostThread (const std::function<void()>& w) : juce::Thread ("host", 256 * 1024), work (w) {}
        void run() override { work(); }
        const std::function<void()>& work;
    };

    HostThread thread (work);
    ASSERT_TRUE (thread.startThread()) << what;

    if (! thread.waitForThreadToExit (timeoutMilliseconds))
    {
        ADD_FAILURE() << what << ": not finished after " << timeoutMilliseconds / 1000 << " s";
        std::fflush (stdout);
        std::_Exit (EXIT_FAILURE);
    }
}
