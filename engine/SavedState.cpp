#include "engine/BrasquetProcessor.h"
#include "engine/StateBlobCheck.h"

#include <cmath>

namespace
{
const juce::Identifier internalStateTag ("internal_state");
const juce::Identifier parameterTag ("PARAM");
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");

// Element names of the internal element are matched ignoring case (a hand-edited or
// foreign document may capitalise it); attribute names are matched exactly.
bool isInternalState (const juce::XmlElement& e)
{
    return e.getTagName().equalsIgnoreCase (internalStateTag.toString());
}

/** The tree that replaces the parameter tree's state: the restored document without its
    internal elements (the parameter tree never holds one), with two repairs so that a
    restore only ever moves parameters the document names, to values in their range:
    - a parameter the document lacks gets an element with its current value, appended in
      ascending id order (JUCE 7's tree would otherwise reset it to its default);
    - a "value" text that reads as not-a-number ("nan") reads as 0, like any other text
      that is not a number (JUCE would hand the NaN to the parameter unlimited). */
juce::ValueTree parameterTreeFrom (const juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameters)
{
    juce::XmlElement withoutInternalState (document);

    for (auto* child = withoutInternalState.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (isInternalState (*child))
            withoutInternalState.removeChildElement (child, true);

        child = next;
    }

    auto tree = juce::ValueTree::fromXml (withoutInternalState);
    juce::StringArray missingIds;

    for (auto* p : parameters.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            missingIds.add (withId->getParameterID());

    for (auto child : tree)
    {
        const auto id = child[idAttribute].toString();

        if (parameters.getParameter (id) == nullptr)
            continue;

        missingIds.removeString (id);

        if (child.hasProperty (valueAttribute) && std::isnan ((double) child[valueAttribute]))
            child.setProperty (valueAttribute, 0.0, nullptr);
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
    // A host's blob is untrusted. JUCE's parser only ever sees text that it reads safely
    // and that nests shallowly enough for any host thread's stack; anything else, like
    // anything that does not decode to XML, changes nothing.
    if (! isStateBlobSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    parameterState->replaceState (parameterTreeFrom (*xml, *parameterState));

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

    // The restore published these flags already, but a transport change recorded by a
    // block running meanwhile may have published its own over them.
    publishTransportFlags();
}

void VeltrinBrasquetAudioProcessor::publishTransportFlags() noexcept
{
    savedTransportKnown.store (transportKnown, std::memory_order_relaxed);
    savedLastTransportPlaying.store (lastTransportPlaying, std::memory_order_relaxed);
}
