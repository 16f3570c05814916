#include "engine/BrasquetProcessor.h"
#include "engine/SavedStateReader.h"

namespace
{
const juce::Identifier internalStateTag ("internal_state");
const juce::Identifier parameterTag ("PARAM");
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");

/** The tree that replaces the parameter tree's state, built from what the document says
    alone, so that what a restore sets is exactly what the next save writes:
    - the root keeps the document's name, and its parameter elements their order (the
      first of each id);
    - a known parameter's value is limited and snapped to the parameter's range, as the
      parameter itself will hold it; an element without a value gives the default;
    - an element whose id names no parameter keeps its id and its value read as a
      number, and is written back by later saves;
    - a parameter the document lacks gets an element with its current value, appended in
      ascending id order (JUCE 7's tree would otherwise reset it to its default). */
juce::ValueTree parameterTreeFrom (const SavedStateDocument& document, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree { juce::Identifier (juce::String::fromUTF8 (document.rootName.data(), (int) document.rootName.size())) };
    juce::StringArray missingIds;

    for (auto* p : parameters.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            missingIds.add (withId->getParameterID());

    for (const auto& element : document.parameters)
    {
        const auto id = juce::String::fromUTF8 (element.id.data(), (int) element.id.size());
        juce::ValueTree child (parameterTag);
        child.setProperty (idAttribute, id, nullptr);

        if (auto* parameter = parameters.getParameter (id))
        {
            missingIds.removeString (id);
            const auto normalised = element.value.has_value() ? parameter->convertTo0to1 (saturateToFloat (*element.value))
                                                              : parameter->getDefaultValue();
            child.setProperty (valueAttribute, parameter->convertFrom0to1 (normalised), nullptr);
        }
        else if (element.value.has_value())
        {
            child.setProperty (valueAttribute, *element.value, nullptr);
        }

        tree.appendChild (child, nullptr);
    }

    missingIds.sort (false);

    for (const auto& id : missingIds)
        tree.appendChild (juce::ValueTree (parameterTag)
                              .setProperty (idAttribute, id, nullptr)
                              .setProperty (valueAttribute, parameters.getRawParameterValue (id)->load(), nullptr),
                          nullptr);

    return tree;
}
} // namespace

void VeltrinBrasquetAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameterState->copyState().createXml();

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("PARAMS");

    auto* child = xml->createNewChildElement (internalStateTag.toString());
    child->setAttribute ("transportKnown", savedTransportKnown.load() ? 1 : 0);
    child->setAttribute ("lastTransportPlaying", savedLastTransportPlaying.load() ? 1 : 0);

    // Replaces whatever destData held.
    copyXmlToBinary (*xml, destData);
}

void VeltrinBrasquetAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host's blob is untrusted: it is read only by the hardened reader, never by JUCE's
    // XML parser, and a blob the reader refuses changes nothing.
    const auto document = readSavedStateDocument (data, sizeInBytes);

    if (! document.has_value())
        return;

    try
    {
        parameterState->replaceState (parameterTreeFrom (*document, *parameterState));
    }
    catch (...)
    {
        // Out of memory while building the tree: nothing has been replaced.
        return;
    }

    const bool known = document->transportKnown, playing = document->lastTransportPlaying;

    auto raw = [this] (const char* id) { return parameterState->getRawParameterValue (id)->load(); };

    restoredState.drive = raw ("drive");
    restoredState.ceiling = raw ("ceiling");
    restoredState.adaptiveBias = raw ("adaptive_bias");
    restoredState.stereoLink = raw ("stereo_link");
    restoredState.transportKnown = known;
    restoredState.lastTransportPlaying = playing;
    savedTransportKnown = known;
    savedLastTransportPlaying = playing;
    restoredState.pending.store (true, std::memory_order_release);
}

void VeltrinBrasquetAudioProcessor::applyRestoredState() noexcept
{
    if (! restoredState.pending.exchange (false, std::memory_order_acquire))
        return;

    smoothedDrive.setCurrentAndTargetValue (restoredState.drive.load());
    smoothedCeiling.setCurrentAndTargetValue (restoredState.ceiling.load());
    smoothedAdaptiveBias.setCurrentAndTargetValue (restoredState.adaptiveBias.load());
    smoothedStereoLink.setCurrentAndTargetValue (restoredState.stereoLink.load());
    transportKnown = restoredState.transportKnown.load();
    lastTransportPlaying = restoredState.lastTransportPlaying.load();

    // The restore published these flags already, but a transport change recorded by a
    // block running meanwhile may have published its own over them.
    publishTransportFlags();
}

void VeltrinBrasquetAudioProcessor::publishTransportFlags() noexcept
{
    savedTransportKnown.store (transportKnown, std::memory_order_relaxed);
    savedLastTransportPlaying.store (lastTransportPlaying, std::memory_order_relaxed);
}
