// Opens and closes the plug-in window again and again while another thread runs audio
// blocks through the processor, as a host does when the user opens and closes the
// window during playback. Its findings are AddressSanitizer's, in the sanitizer build
// that runs every test.

#include <gtest/gtest.h>

#include "editor/BrasquetEditor.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Runs blocks of a loud stereo sine through the processor until stopped, holding the
    processor's callback lock around each call as JUCE's VST3 wrapper does. */
class AudioThread
{
public:
    explicit AudioThread (VeltrinBrasquetAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    int blocksProcessed() const noexcept { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto increment = juce::MathConstants<double>::twoPi * 997.0 / sampleRate;

        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = (float) (2.0 * std::sin (phase));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
                phase += increment;
            }

            {
                const juce::ScopedLock lock (processor.getCallbackLock());

                // Now and then the host bypasses the plug-in for a block.
                if (blocks % 16 == 15)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
            }

            ++blocks;
            std::this_thread::yield();
        }
    }

    VeltrinBrasquetAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const juce::String& name = {})
{
    for (auto* child : parent.getChildren())
        if (auto* match = dynamic_cast<ComponentType*> (child))
            if (name.isEmpty() || match->getName() == name)
                return match;

    return nullptr;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (EditorLifecycle, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto processor = std::make_unique<VeltrinBrasquetAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    {
        AudioThread audio (*processor);

        for (int round = 0; round < 60; ++round)
        {
            SCOPED_TRACE (round);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (processor->getActiveEditor(), editor.get());

            // Let the display timer tick, paint the window, and move a few controls
            // while the audio thread reads the parameters.
            runMessageLoopFor (40);
            const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
            EXPECT_EQ (snapshot.getWidth(), 900);

            if (auto* link = findChild<juce::TextButton> (*editor))
                link->setToggleState (! link->getToggleState(), juce::sendNotificationSync);

            if (auto* drive = findChild<juce::Slider> (*editor, "Drive"))
                drive->setValue ((double) (round % 20), juce::sendNotificationSync);

            processor->editorBeingDeleted (editor.get());
            editor.reset();
            EXPECT_EQ (processor->getActiveEditor(), nullptr);
        }

        EXPECT_GT (audio.blocksProcessed(), 0);
    }

    processor->releaseResources();
}
