#include "PluginHost.h"

#include <iostream>

namespace
{
const char* const usage =
    "usage: brasquet-render [--bundle PATH] [--rate HZ] [--block SAMPLES]\n"
    "  Loads the Brasquet VST3 bundle (default ~/.vst3/Brasquet.vst3) through a VST3 host\n"
    "  and prints what the host sees: identity, buses, parameters, latency.\n";

struct Options
{
    juce::File bundle = PluginHost::installedBundle();
    double sampleRate = 48000.0;
    int blockSize = 512;
};

/** Reads the command line into options; returns an error text, empty when all is well. */
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (arg == "--bundle" && hasValue)
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (arg == "--rate" && hasValue)
            options.sampleRate = args[++i].getDoubleValue();
        else if (arg == "--block" && hasValue)
            options.blockSize = args[++i].getIntValue();
        else
            return "unknown or incomplete argument: " + arg;
    }

    if (options.sampleRate <= 0.0)
        return "the rate must be positive";

    if (options.blockSize < 1)
        return "the block size must be at least 1";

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
    juce::String error;
    auto plugin = PluginHost::HostedPlugin::load (options.bundle, options.sampleRate, options.blockSize, error);

    if (plugin == nullptr)
    {
        std::cerr << "brasquet-render: " << error << "\n";
        return 1;
    }

    plugin->prepare (options.sampleRate, options.blockSize);
    printHostView (*plugin, options, std::cout);
    return 0;
}
