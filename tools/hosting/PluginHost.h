#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** Hosting a built VST3 module the way a DAW does: through JUCE's VST3 host, across the
    module boundary, on the message thread of a console program.

    Typical use:

        int main()
        {
            PluginHost::Environment environment;     // X11 setup + JUCE message manager
            juce::String error;
            auto plugin = PluginHost::HostedPlugin::load (PluginHost::installedBundle(), 48000.0, 512, error);
            plugin->prepare (48000.0, 512);          // activates and waits for the latency
            plugin->setParameterText ("ceiling", "-1 dB");
            juce::AudioBuffer<float> audio (2, 512);
            plugin->process (audio);
        }

    Everything here runs on the message thread (the thread that made the Environment);
    the VST3 format requires it for loading, preparation and state calls. The plug-in's
    window is opened as a host opens it: getInstance().createEditorIfNeeded(), shown in a
    window of your own (under Xvfb, screenshot the X screen: a snapshot of the component
    shows only the host's wrapper). */
namespace PluginHost
{
//==============================================================================
/** Makes Xlib thread-safe and X errors non-fatal. A console host under Xvfb otherwise
    dies on the first X error that a plug-in's wrapper provokes. Must run before any JUCE
    initialiser opens the display; Environment calls it for you. Safe to call again. */
void prepareDisplayConnection();

/** What a console host needs for its whole run: the display set up as above, then JUCE's
    message manager and GUI services. Create one at the start of main, on the thread that
    will act as the message thread, and keep it until the end. */
class Environment
{
public:
    Environment() = default;

private:
    struct DisplayConnection
    {
        DisplayConnection() { prepareDisplayConnection(); }
    };

    DisplayConnection display;
    juce::ScopedJuceInitialiser_GUI juce;
};

//==============================================================================
/** The bundle the build made (Release or Debug, as configured), or an empty File in a
    program that was not built with its path. */
juce::File builtBundle();

/** Where Linux hosts look for the user's VST3 modules: ~/.vst3/Brasquet.vst3. */
juce::File installedBundle();

/** Runs the message loop for the given time. Asynchronous messages from the plug-in
    (latency changes, parameter-info changes) reach the host only while it runs. */
void pumpMessageLoop (int milliseconds);

/** Runs the message loop until the condition holds or the timeout passes; returns
    whether the condition held. */
bool pumpMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

//==============================================================================
/** One instance of the module's plug-in, loaded through JUCE's VST3 host. */
class HostedPlugin
{
public:
    /** Loads the first plug-in of a .vst3 bundle and instantiates it for the given rate
        and block size (not yet active: call prepare). Returns null and sets error when
        the bundle is missing or does not load. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    ~HostedPlugin();

    /** The hosted instance, as a host holds it (parameters, buses, latency, editor...). */
    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    /** What the host's scan reported: name, vendor, version, category, channel counts. */
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    //==========================================================================
    /** Activates the plug-in for a rate and maximum block size, deactivating it first if
        it was active (so a change of "Quality" takes effect), then runs the message loop
        until the latency that the host sees has settled. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Deactivates the plug-in (the host's releaseResources). */
    void release();

    /** The latency the host sees now. The plug-in reports a new latency asynchronously:
        call settleLatency or pumpMessageLoop first after anything that may change it. */
    int getLatencySamples() const { return instance->getLatencySamples(); }

    /** Runs the message loop until the latency the host sees has not changed for
        quietMilliseconds (at most timeoutMilliseconds); returns it. */
    int settleLatency (int quietMilliseconds = 100, int timeoutMilliseconds = 3000);

    /** Processes one block in place (no MIDI), holding the callback lock as a host's audio
        callback does. The buffer needs as many channels as the plug-in's larger side. */
    void process (juce::AudioBuffer<float>& buffer);

    /** The same through the host's bypass: the audio passes unchanged. */
    void processBypassed (juce::AudioBuffer<float>& buffer);

    //==========================================================================
    /** A parameter by the plug-in's own id ("drive", "ceiling", ...), by the VST3 id the
        host sees, or by its host name ("Glue", "Bypass"); null when there is none. */
    juce::AudioProcessorParameter* findParameter (const juce::String& idOrName) const;

    /** Sets a parameter to a normalised value (0..1), as host automation does. */
    bool setParameter (const juce::String& idOrName, float normalisedValue);

    /** Sets a parameter from text, converted by the plug-in ("-1 dB", "Aggressive"). */
    bool setParameterText (const juce::String& idOrName, const juce::String& text);

    /** The plug-in's text for a parameter's current value; empty when there is none. */
    juce::String getParameterText (const juce::String& idOrName) const;

    //==========================================================================
    /** The state the host keeps in its project (JUCE's "VST3PluginState" document). */
    juce::MemoryBlock saveState();

    /** Gives a state from saveState back to the plug-in. */
    void restoreState (const juce::MemoryBlock& state);

    /** The plug-in component's bytes inside a host state: what crossed the VST3 boundary
        (the plug-in's own block followed by its wrapper's private data). Empty when the
        state holds none. */
    static juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

    /** A host state (for restoreState) that holds the given bytes as the plug-in
        component's state, as a project file a host reopens would: the bytes go to the
        module's component as they are. */
    static juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& componentState);

    /** The VST3 parameter id a JUCE wrapper gives a plug-in parameter id. */
    static juce::String vst3ParameterIdFor (const juce::String& pluginParameterId);

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, const juce::PluginDescription&);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::MidiBuffer midi;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
} // namespace PluginHost
