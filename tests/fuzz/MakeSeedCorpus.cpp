// Writes the saved-state fuzzer's seed corpus: real saved states, as the plug-in's own
// getStateInformation and JUCE's XML writer make them, each a few hundred bytes.
//   brasquet_fuzz_seeds DIR

#include "engine/BrasquetProcessor.h"
#include "support/SavedStateBlob.h"

#include <cstdio>
#include <memory>

namespace
{
juce::String singleLine (const juce::XmlElement& xml)
{
    // Keeps the XML declaration but puts the whole document on one line, so these seeds differ
    // from the indented default only in layout.
    return xml.toString (juce::XmlElement::TextFormat().singleLine());
}

juce::MemoryBlock save (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Parses a saved block back into a tree, so that variants below start from a real saved state
// rather than hand-written XML.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void set (VeltrinBrasquetAudioProcessor& p, const char* id, float value)
{
    // The value is given in the parameter's own units and mapped to 0..1 through its range, as the
    // host would send it.
    auto* parameter = p.parameterState->getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reports only that the transport is playing; every other position field is left unset.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means wrong arguments; a file that cannot be written is reported but does not
    // change the exit code.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // A relative DIR is taken from the current working directory; creating a directory that
    // already exists is harmless.
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    dir.createDirectory();

    auto write = [&dir] (const char* name, const juce::MemoryBlock& bytes)
    {
        if (! dir.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
            std::fprintf (stderr, "cannot write %s\n", name);
    };

    VeltrinBrasquetAudioProcessor fresh;
    const auto freshState = save (fresh);
    write ("fresh-processor.bin", freshState);

    const auto freshDocument = documentOf (freshState);
    // The default toString format is indented and multi-line with a declaration, the same document
    // laid out differently.
    write ("indented-multi-line.bin", envelope (freshDocument->toString()));
    write ("without-declaration.bin",
           envelope (freshDocument->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));

    auto renamed = std::make_unique<juce::XmlElement> (*freshDocument);
    renamed->setTagName ("BrasquetState");
    write ("other-root-name.bin", envelope (singleLine (*renamed)));

    VeltrinBrasquetAudioProcessor moved;
    set (moved, "drive", 12.5f);
    set (moved, "ceiling", -1.5f);
    set (moved, "adaptive_bias", 0.5f);
    set (moved, "trim", -3.25f);
    set (moved, "output_trim", 2.4f);
    set (moved, "stereo_link", 0.0f);
    set (moved, "oversampling_min", 3.0f);
    const auto movedState = save (moved);
    write ("every-parameter-moved.bin", movedState);

    auto some = documentOf (movedState);

    // Passing true deletes each removed child, so the block keeps only the remaining parameter
    // ids.
    for (auto* id : { "adaptive_bias", "output_trim", "stereo_link", "oversampling_min" })
        some->removeChildElement (some->getChildByAttribute ("id", id), true);

    write ("some-parameters-only.bin", envelope (singleLine (*some)));

    auto unknown = documentOf (movedState);
    auto* extra = new juce::XmlElement ("PARAM");
    extra->setAttribute ("id", "sidechain_hpf");
    extra->setAttribute ("value", 120.0);
    // insertChildElement takes ownership of extra; index 3 puts the unknown id among known ones
    // rather than at the end.
    unknown->insertChildElement (extra, 3);
    write ("unknown-parameter-id.bin", envelope (singleLine (*unknown)));

    VeltrinBrasquetAudioProcessor playing;
    PlayingHead head;
    playing.setPlayHead (&head);
    playing.setRateAndBufferSizeDetails (48000.0, 512);
    playing.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    // One silent 512-sample stereo block under a playing transport runs before the state is saved.
    playing.processBlock (block, midi);
    write ("transport-known-and-playing.bin", save (playing));
    // head is destroyed before playing, so the processor must not keep its address past this
    // point.
    playing.setPlayHead (nullptr);

    return 0;
}
