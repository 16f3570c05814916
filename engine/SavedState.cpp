#include "engine/BrasquetProcessor.h"

namespace
{
const juce::Identifier internalStateTag ("internal_state");

// Element names of the internal element are matched ignoring case (a hand-edited or
// foreign document may capitalise it); attribute names are matched exactly.
bool isInternalState (const juce::XmlElement& e)
{
    return e.getTagName().equalsIgnoreCase (internalStateTag.toString());
}
}

void VeltrinBrasquetAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameterState->copyState().createXml();

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("PARAMS");

    auto* child = xml->createNewChildElement (internalStateTag.toString());
    child->setAttribute ("transportKnown", savedTransportKnown.load() ? 1 : 0);
    child->setAttribute ("lastTransportPlaying", savedLastTransportPlaying.load() ? 1 : 0);

    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void VeltrinBrasquetAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host's blob is untrusted: getXmlFromBinary checks the envelope and never reads
    // past sizeInBytes; anything that does not decode to XML changes nothing.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // The parameter tree never holds the internal element: restore from a copy without it.
    juce::XmlElement parameterXml (*xml);

    for (auto* child = parameterXml.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (isInternalState (*child))
            parameterXml.removeChildElement (child, true);

        child = next;
    }
    parameterState->replaceState (juce::ValueTree::fromXml (parameterXml));

    bool known = false, playing = false;

    for (auto* child : xml->getChildIterator())
    {
        if (isInternalState (*child))
        {
            known = child->getIntAttribute ("transportKnown", 0) != 0;
            playing = child->getIntAttribute ("lastTransportPlaying", 0) != 0;
            break;
        }
    }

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
}

void VeltrinBrasquetAudioProcessor::publishTransportFlags() noexcept
{
    savedTransportKnown.store (transportKnown, std::memory_order_relaxed);
    savedLastTransportPlaying.store (lastTransportPlaying, std::memory_order_relaxed);
}
