#include "PluginHost.h"

#include <X11/Xlib.h>

namespace PluginHost
{
//==============================================================================
void prepareDisplayConnection()
{
    static const bool prepared = []
    {
        XInitThreads();
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        return true;
    }();

    juce::ignoreUnused (prepared);
}

juce::File builtBundle()
{
   #ifdef BRASQUET_BUILT_VST3
    return juce::File (BRASQUET_BUILT_VST3);
   #else
    return {};
   #endif
}

juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Brasquet.vst3");
}

void pumpMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        pumpMessageLoop (5);
    }

    return true;
}

//==============================================================================
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> i, const juce::PluginDescription& d)
    : instance (std::move (i)), description (d)
{
}

HostedPlugin::~HostedPlugin()
{
    release();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return {};

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), *types[0]));
}

//==============================================================================
void HostedPlugin::prepare (double sampleRate, int maximumBlockSize)
{
    release();
    instance->prepareToPlay (sampleRate, maximumBlockSize);
    active = true;
    settleLatency();
}

void HostedPlugin::release()
{
    if (active)
        instance->releaseResources();

    active = false;
}

int HostedPlugin::settleLatency (int quietMilliseconds, int timeoutMilliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto lastChange = start;
    auto latency = getLatencySamples();

    while (juce::Time::getMillisecondCounter() - lastChange < (juce::uint32) quietMilliseconds
           && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMilliseconds)
    {
        pumpMessageLoop (5);

        if (getLatencySamples() != latency)
        {
            latency = getLatencySamples();
            lastChange = juce::Time::getMillisecondCounter();
        }
    }

    return latency;
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedLock lock (instance->getCallbackLock());
    midi.clear();
    instance->processBlock (buffer, midi);
}

void HostedPlugin::processBypassed (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedLock lock (instance->getCallbackLock());
    midi.clear();
    instance->processBlockBypassed (buffer, midi);
}

//==============================================================================
juce::String HostedPlugin::vst3ParameterIdFor (const juce::String& pluginParameterId)
{
    // JUCE's VST3 wrapper hashes the parameter id and clears the sign bit (some hosts
    // refuse negative ids).
    return juce::String ((juce::uint32) pluginParameterId.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& idOrName) const
{
    const auto vst3Id = vst3ParameterIdFor (idOrName);

    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == idOrName || hosted->getParameterID() == vst3Id)
                return p;

    for (auto* p : instance->getParameters())
        if (p->getName (1024) == idOrName)
            return p;

    return nullptr;
}

bool HostedPlugin::setParameter (const juce::String& idOrName, float normalisedValue)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return false;

    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
    return true;
}

bool HostedPlugin::setParameterText (const juce::String& idOrName, const juce::String& text)
{
    auto* p = findParameter (idOrName);

    if (p == nullptr)
        return false;

    p->setValueNotifyingHost (p->getValueForText (text));
    return true;
}

juce::String HostedPlugin::getParameterText (const juce::String& idOrName) const
{
    auto* p = findParameter (idOrName);
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}

//==============================================================================
juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HostedPlugin::restoreState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock HostedPlugin::componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::MemoryBlock HostedPlugin::hostStateHolding (const juce::MemoryBlock& componentState)
{
    // JUCE's VST3 host format: a "VST3PluginState" document in the binary envelope.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}
} // namespace PluginHost
