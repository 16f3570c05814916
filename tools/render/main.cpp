#include "PluginHost.h"
#include "tools/signals/TestSignals.h"

#include <iomanip>
#include <iostream>

namespace
{
const char* const usage =
    "usage: brasquet-render [options]\n"
    "  Loads the Brasquet VST3 bundle through a VST3 host, as a DAW does, and renders audio\n"
    "  through it offline: in host-sized blocks, with the reported latency compensated.\n"
    "\n"
    "  --in FILE.wav        audio to render (WAV or AIFF, mono or stereo)\n"
    "  --generate SECONDS   render loud music-like material made here instead (peaks at\n"
    "                       +6 dBFS, a strong low kick, transients); the default, 10 s\n"
    "  --out FILE.wav       where to write the result (32-bit float WAV); without it the\n"
    "                       result is only measured\n"
    "  --set ID=VALUE       set a parameter by id or name before rendering, as a number in\n"
    "                       its units or as its text: ceiling=-1, drive=5, adaptive_bias=Balanced,\n"
    "                       oversampling_min=2 or oversampling_min=Max, stereo_link=off\n"
    "  --bypass             render through the host's bypass instead\n"
    "  --bundle PATH        the .vst3 bundle (default ~/.vst3/Brasquet.vst3)\n"
    "  --rate HZ            sample rate of the generated material (default 48000)\n"
    "  --block SAMPLES      host block size (default 512)\n"
    "  --info               only print what the host sees: identity, buses, parameters,\n"
    "                       latency at each quality\n";

struct Options
{
    juce::File bundle = PluginHost::installedBundle();
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::File input, output;
    double generateSeconds = 10.0;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    bool bypass = false;
    bool infoOnly = false;
};

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** Reads the command line into options; returns an error text, empty when all is well. */
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (arg == "--bundle" && hasValue)
            options.bundle = fileArgument (args[++i]);
        else if (arg == "--rate" && hasValue)
            options.sampleRate = args[++i].getDoubleValue();
        else if (arg == "--block" && hasValue)
            options.blockSize = args[++i].getIntValue();
        else if (arg == "--in" && hasValue)
            options.input = fileArgument (args[++i]);
        else if (arg == "--out" && hasValue)
            options.output = fileArgument (args[++i]);
        else if (arg == "--generate" && hasValue)
            options.generateSeconds = args[++i].getDoubleValue();
        else if (arg == "--set" && hasValue && args[i + 1].containsChar ('='))
        {
            const auto setting = args[++i];
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            options.settings.set (id, setting.fromFirstOccurrenceOf ("=", false, false).trim());
            options.settingOrder.addIfNotAlreadyThere (id);
        }
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--info")
            options.infoOnly = true;
        else
            return "unknown or incomplete argument: " + arg;
    }

    if (options.sampleRate <= 0.0)
        return "the rate must be positive";

    if (options.blockSize < 1)
        return "the block size must be at least 1";

    if (! (options.generateSeconds > 0.0))
        return "the generated length must be positive";

    return {};
}

juce::String describeBus (const juce::AudioProcessor::Bus* bus)
{
    if (bus == nullptr)
        return "none";

    const auto set = bus->getCurrentLayout();
    return "\"" + bus->getName() + "\" " + set.getDescription() + " (" + juce::String (set.size()) + " channels)";
}

/** Prints what a host sees of the loaded plug-in, prepared at the given rate. */
void printHostView (PluginHost::HostedPlugin& plugin, const Options& options, std::ostream& out)
{
    const auto& d = plugin.getDescription();
    auto& instance = plugin.getInstance();

    out << "Plug-in:    " << d.name << "\n"
        << "Vendor:     " << d.manufacturerName << "\n"
        << "Version:    " << d.version << "\n"
        << "Category:   " << d.category << "\n"
        << "Format:     " << d.pluginFormatName << " (" << d.fileOrIdentifier << ")\n"
        << "Input:      " << describeBus (instance.getBus (true, 0)) << "\n"
        << "Output:     " << describeBus (instance.getBus (false, 0)) << "\n"
        << "Parameters:\n";

    int number = 1;

    for (auto* p : instance.getParameters())
    {
        out << "  " << juce::String (number++).paddedLeft (' ', 2) << "  " << p->getName (64).paddedRight (' ', 18)
            << p->getCurrentValueAsText().paddedRight (' ', 14)
            << "default " << p->getText (p->getDefaultValue(), 64) << "\n";
    }

    out << "Latency at " << options.sampleRate << " Hz, block " << options.blockSize << ":";

    auto* quality = plugin.findParameter ("oversampling_min");
    const auto chosen = quality != nullptr ? quality->getValue() : 0.0f;

    for (const auto& name : { "Standard", "High", "Ultra", "Max" })
    {
        plugin.setParameterText ("oversampling_min", name);
        plugin.prepare (options.sampleRate, options.blockSize);
        out << "  " << name << " " << plugin.getLatencySamples();
    }

    out << " samples\n";

    if (quality != nullptr)
        quality->setValueNotifyingHost (chosen);

    plugin.prepare (options.sampleRate, options.blockSize);
}

//==============================================================================
/** Sets a parameter from the command line: a choice or switch given as a plain number
    is taken as its index (oversampling_min=2 is "Ultra"); anything else is read by the
    plug-in's own text conversion ("-1", "-1 dB", "Max", "off"). */
juce::String applySetting (PluginHost::HostedPlugin& plugin, const juce::String& id, const juce::String& value)
{
    auto* p = plugin.findParameter (id);

    if (p == nullptr)
        return "no parameter \"" + id + "\"";

    const auto steps = p->getNumSteps();
    const auto isIndex = p->isDiscrete() && steps > 1 && value.containsOnly ("0123456789");

    if (isIndex)
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) value.getIntValue() / (float) (steps - 1)));
    else
        p->setValueNotifyingHost (p->getValueForText (value));

    return {};
}

//==============================================================================
/** Where the audio comes from: a file, or material generated here. */
struct Source
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 length = 0;
    juce::String description;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> generated;
    juce::int64 position = 0;

    /** Fills the first numSamples of every channel of dest (mono is copied to both). */
    void read (juce::AudioBuffer<float>& dest, int numSamples)
    {
        dest.clear();
        const auto n = (int) juce::jmin ((juce::int64) numSamples, length - position);

        if (n > 0)
        {
            if (reader != nullptr)
                reader->read (&dest, 0, n, position, true, true);
            else
                for (int c = 0; c < dest.getNumChannels(); ++c)
                    dest.copyFrom (c, 0, generated, c % generated.getNumChannels(), (int) position, n);

            if (numChannels == 1)
                dest.copyFrom (1, 0, dest, 0, 0, n);
        }

        position += juce::jmax (0, n);
    }
};

juce::String openSource (const Options& options, Source& source)
{
    if (options.input != juce::File())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        source.reader.reset (formats.createReaderFor (options.input));

        if (source.reader == nullptr)
            return "cannot read " + options.input.getFullPathName() + " (WAV or AIFF expected)";

        if (source.reader->numChannels < 1 || source.reader->numChannels > 2)
            return "only mono and stereo files can be rendered";

        source.sampleRate = source.reader->sampleRate;
        source.numChannels = (int) source.reader->numChannels;
        source.length = source.reader->lengthInSamples;
        source.description = options.input.getFileName();
        return {};
    }

    const auto length = (int) std::ceil (options.generateSeconds * options.sampleRate);
    source.generated = TestSignals::loudMusic (options.sampleRate, length);
    source.sampleRate = options.sampleRate;
    source.numChannels = 2;
    source.length = length;
    source.description = "generated music-like material, peaks at +6 dBFS";
    return {};
}

//==============================================================================
/** Peak levels and gain reduction, from the input and the latency-compensated output
    side by side. The plug-in's own meter value is not visible to a host, so the gain
    reduction is measured: the input's peak minus the output's peak in each 10 ms
    window, over the windows whose input reaches -60 dBFS. */
struct Measurement
{
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double maxReductionDb = 0.0, reductionSumDb = 0.0;
    juce::int64 windows = 0;

    void addWindow (float inPeak, float outPeak)
    {
        inputPeak = juce::jmax (inputPeak, inPeak);
        outputPeak = juce::jmax (outputPeak, outPeak);

        if (inPeak < juce::Decibels::decibelsToGain (-60.0f))
            return;

        const auto reduction = juce::jmax (0.0, (double) juce::Decibels::gainToDecibels (inPeak)
                                                     - (double) juce::Decibels::gainToDecibels (outPeak, -200.0f));
        maxReductionDb = juce::jmax (maxReductionDb, reduction);
        reductionSumDb += reduction;
        ++windows;
    }
};

juce::String dbfs (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 2) + " dBFS" : juce::String ("silence");
}

/** Renders the source through the plug-in; returns an error text, empty when all is well. */
juce::String render (PluginHost::HostedPlugin& plugin, Source& source, const Options& options, Measurement& result)
{
    const auto block = options.blockSize;
    const auto latency = plugin.getLatencySamples();
    const auto window = juce::jmax (1, (int) (0.01 * source.sampleRate));

    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (options.output != juce::File())
    {
        options.output.deleteFile();
        auto stream = options.output.createOutputStream();

        if (stream == nullptr)
            return "cannot write " + options.output.getFullPathName();

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), source.sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            return "cannot write a WAV file at " + juce::String (source.sampleRate) + " Hz";

        stream.release(); // the writer owns it now
    }

    // The input waits here until the output that belongs to it comes out `latency`
    // samples later, so both can be measured side by side.
    juce::AudioBuffer<float> pending (2, latency + block + window);
    int pendingCount = 0;
    juce::AudioBuffer<float> audio (2, block), aligned (2, block + window);
    int alignedCount = 0;

    const auto total = source.length + latency;
    juce::int64 rendered = 0, toSkip = latency;
    int lastPercent = -1;

    while (rendered < total)
    {
        const auto n = (int) juce::jmin ((juce::int64) block, total - rendered);
        source.read (audio, n);

        for (int c = 0; c < 2; ++c)
            pending.copyFrom (c, pendingCount, audio, c, 0, n);

        pendingCount += n;

        if (n < block)
            audio.clear (n, block - n);

        if (options.bypass)
            plugin.processBypassed (audio);
        else
            plugin.process (audio);

        // Drop the first `latency` samples of output: what remains lines up with the input.
        const auto skip = (int) juce::jmin ((juce::int64) n, toSkip);
        toSkip -= skip;
        const auto produced = n - skip;

        if (produced > 0)
        {
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, skip, produced);

            for (int c = 0; c < 2; ++c)
                aligned.copyFrom (c, alignedCount, audio, c, skip, produced);

            alignedCount += produced;

            // Measure whole windows of aligned input and output.
            int done = 0;

            while (alignedCount - done >= window || (rendered + n >= total && alignedCount > done))
            {
                const auto w = juce::jmin (window, alignedCount - done);
                auto inPeak = 0.0f, outPeak = 0.0f;

                for (int c = 0; c < 2; ++c)
                {
                    inPeak = juce::jmax (inPeak, pending.getMagnitude (c, done, w));
                    outPeak = juce::jmax (outPeak, aligned.getMagnitude (c, done, w));
                }

                result.addWindow (inPeak, outPeak);
                done += w;
            }

            for (int c = 0; c < 2; ++c)
            {
                std::memmove (pending.getWritePointer (c), pending.getReadPointer (c, done),
                              sizeof (float) * (size_t) (pendingCount - done));
                std::memmove (aligned.getWritePointer (c), aligned.getReadPointer (c, done),
                              sizeof (float) * (size_t) (alignedCount - done));
            }

            pendingCount -= done;
            alignedCount -= done;
        }

        rendered += n;

        const auto percent = (int) (100 * rendered / juce::jmax ((juce::int64) 1, total));

        if (source.length > 60 * (juce::int64) source.sampleRate && percent / 5 != lastPercent / 5)
        {
            std::cerr << "\rRendering " << percent << " %" << std::flush;
            lastPercent = percent;
        }
    }

    if (lastPercent >= 0)
        std::cerr << "\r" << std::string (16, ' ') << "\r";

    return {};
}

void printResult (PluginHost::HostedPlugin& plugin, const Source& source, const Options& options,
                  const Measurement& m, std::ostream& out)
{
    out << "Input:      " << source.description << "\n"
        << "            " << juce::String (source.length / source.sampleRate, 2) << " s at " << source.sampleRate
        << " Hz, " << source.numChannels << (source.numChannels == 1 ? " channel" : " channels") << ", blocks of "
        << options.blockSize << (options.bypass ? ", bypassed" : "") << "\n"
        << "Settings:  ";

    for (const auto* id : { "drive", "ceiling", "adaptive_bias", "trim", "output_trim", "stereo_link",
                            "oversampling_min" })
        if (auto* p = plugin.findParameter (id))
            out << " " << p->getName (64) << " " << p->getCurrentValueAsText() << ";";

    out << "\n"
        << "Latency:    " << plugin.getLatencySamples() << " samples (compensated)\n"
        << "Peak in:    " << dbfs (m.inputPeak) << "\n"
        << "Peak out:   " << dbfs (m.outputPeak) << "\n"
        << "Gain reduction (input vs output peak per 10 ms): max " << juce::String (m.maxReductionDb, 2)
        << " dB, mean " << juce::String (m.windows > 0 ? m.reductionSumDb / (double) m.windows : 0.0, 2) << " dB\n";

    if (options.output != juce::File())
        out << "Written:    " << options.output.getFullPathName() << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    if (const auto error = parseArguments (args, options); error.isNotEmpty())
    {
        std::cerr << "brasquet-render: " << error << "\n" << usage;
        return 2;
    }

    PluginHost::Environment environment;
    Source source;

    if (! options.infoOnly)
    {
        if (const auto error = openSource (options, source); error.isNotEmpty())
        {
            std::cerr << "brasquet-render: " << error << "\n";
            return 1;
        }

        options.sampleRate = source.sampleRate;
    }

    juce::String error;
    auto plugin = PluginHost::HostedPlugin::load (options.bundle, options.sampleRate, options.blockSize, error);

    if (plugin == nullptr)
    {
        std::cerr << "brasquet-render: " << error << "\n";
        return 1;
    }

    if (options.infoOnly)
    {
        plugin->prepare (options.sampleRate, options.blockSize);
        printHostView (*plugin, options, std::cout);
        return 0;
    }

    for (const auto& id : options.settingOrder)
    {
        if (const auto settingError = applySetting (*plugin, id, options.settings[id]); settingError.isNotEmpty())
        {
            std::cerr << "brasquet-render: " << settingError << "\n";
            return 2;
        }
    }

    // An offline render, as a DAW's export: the plug-in knows it has no deadline.
    plugin->getInstance().setNonRealtime (true);
    plugin->prepare (options.sampleRate, options.blockSize);

    Measurement measurement;

    if (const auto renderError = render (*plugin, source, options, measurement); renderError.isNotEmpty())
    {
        std::cerr << "brasquet-render: " << renderError << "\n";
        return 1;
    }

    printResult (*plugin, source, options, measurement, std::cout);
    return 0;
}
