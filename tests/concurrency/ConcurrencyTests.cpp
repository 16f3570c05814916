/*
 * Four threads share one prepared processor with no locks of their own: the audio thread drives
 * the loop, and the state, automation and meter threads each spin until it sets audioDone. The
 * test fails if any processed sample is not finite or if the largest gain reduction the meter
 * thread takes is above 120 dB. The play head is a local object, so it is detached only after
 * every thread has joined.
 */
#include <gtest/gtest.h>

#include "support/ProcessorDriver.h"
#include "tools/signals/TestSignals.h"

#include <atomic>
#include <thread>

using namespace ProcessorDriver;

// Run under ThreadSanitizer in CI (scripts/test.sh): a host saves and restores the
// state and automates every parameter from its own threads while the audio thread
// processes, re-prepares on transport changes and the editor's timer takes the meter
// value and the play state.
TEST (Concurrency, StateCallsAutomationAndEditorReadsWhileBlocksRun)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    // 1200 blocks of 128 samples at 48 kHz is 3.2 seconds of audio.
    constexpr int numBlocks = 1200;

    auto p = makePrepared (rate, block, 1);
    FakePlayHead head;
    head.setPlaying (false);
    p->setPlayHead (&head);

    // The signal is 64 blocks long; the copy below reads block n % 64, so it loops about 19 times.
    const auto music = TestSignals::loudMusic (rate, block * 64);
    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFiniteSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int n = 0; n < numBlocks; ++n)
        {
            // Every 100 blocks, starting at block 50: 50 starts the transport, 150 stops it, 250
            // starts it again, twelve changes in all.
            if (n % 100 == 50)
                head.setPlaying (n % 200 == 50); // start and stop: re-prepares on this thread

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, music, c, (n % 64) * block, block);

            // Blocks 299, 599, 899 and 1199 take the bypassed path, so it also runs alongside the
            // other threads.
            if (n % 300 == 299)
                p->processBlockBypassed (buffer, midi);
            else
                p->processBlock (buffer, midi);

            // Only this thread counts; the total is read on the main thread after the join.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFiniteSamples;
        }

        audioDone = true;
    });

    std::thread stateCalls ([&]
    {
        juce::MemoryBlock saved;
        p->getStateInformation (saved);

        // Each round restores the blob saved in the round before, so setStateInformation always
        // gets a blob the processor wrote itself, one round out of date.
        while (! audioDone)
        {
            juce::MemoryBlock now;
            p->getStateInformation (now);
            p->setStateInformation (saved.getData(), (int) saved.getSize());
            saved = now;
        }
    });

    std::thread automation ([&]
    {
        // The fixed seed gives the same value sequence on every run, though how it interleaves
        // with the other threads still varies.
        juce::Random random (7);
        const char* ids[] = { "drive", "ceiling", "adaptive_bias", "trim", "output_trim", "stereo_link",
                              "oversampling_min" };

        while (! audioDone)
            for (auto* id : ids)
                p->parameterState->getParameter (id)->setValueNotifyingHost (random.nextFloat());
    });

    std::thread editorTimer ([&]
    {
        float taken = 0.0f;

        while (! audioDone)
        {
            // exchange reads and clears the meter in one step, as the editor's timer does; jmax
            // keeps the largest value taken.
            taken = juce::jmax (taken, p->gainReductionDb.exchange (0.0f));
            juce::ignoreUnused (p->isHostTransportPlaying());
            std::this_thread::yield();
        }

        EXPECT_LE (taken, 120.0f);
    });

    audio.join();
    stateCalls.join();
    automation.join();
    editorTimer.join();
    // head is destroyed before p, so the processor must not keep pointing at it.
    p->setPlayHead (nullptr);

    EXPECT_EQ (nonFiniteSamples.load(), 0);
}
