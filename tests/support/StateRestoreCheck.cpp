#include "support/StateRestoreCheck.h"

#include "engine/BrasquetProcessor.h"
#include "engine/ComponentState.h"
#include "engine/SavedStateReader.h"
#include "support/ComponentStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int loudBlocks = 4;
constexpr int loudBlockSize = 128; // short: every input of the fuzzer runs them
constexpr float loudPeak = 3.98107171f; // +12 dBFS

/** Every failure found, one per line. */
struct Report
{
    std::string text;

    void fail (const std::string& what)
    {
        text += what;
        text += '\n';
    }
};

/** Runs one call into the plug-in; an exception that leaves it is a failure. */
template <typename Call>
bool guarded (Report& report, const std::string& what, Call&& call)
{
    try
    {
        call();
        return true;
    }
    catch (const std::exception& e)
    {
        report.fail (what + " threw: " + e.what());
    }
    catch (...)
    {
        report.fail (what + " threw something that is not a std::exception");
    }

    return false;
}

std::string describe (float value)
{
    std::ostringstream s;
    s << std::setprecision (9) << value;
    return s.str();
}

/** At most the first 2000 bytes of a saved block, for a failure report: printable ASCII
    as it is, any other byte (the length field, say) as \xNN. */
std::string describe (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    std::string text = std::to_string (size) + " bytes: ";

    for (std::size_t i = 0; i < std::min<std::size_t> (size, 2000); ++i)
    {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f)
        {
            text += (char) bytes[i];
        }
        else
        {
            char escaped[5];
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", bytes[i]);
            text += escaped;
        }
    }

    return text + (size > 2000 ? "..." : "");
}

/** One parameter's raw value (as the audio thread reads it and the state saves it) and
    the range it must stay in. */
struct RawValue
{
    std::string id;
    float value = 0.0f;
    juce::NormalisableRange<float> range;
};

using RawValues = std::vector<RawValue>;

RawValues rawValuesOf (VeltrinBrasquetAudioProcessor& p)
{
    RawValues values;

    for (auto* parameter : p.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto id = ranged->getParameterID();
            const auto* raw = p.parameterState->getRawParameterValue (id);
            values.push_back ({ id.toStdString(),
                                raw != nullptr ? raw->load() : std::numeric_limits<float>::quiet_NaN(),
                                ranged->getNormalisableRange() });
        }
    }

    return values;
}

void checkInRange (Report& report, const RawValues& values, const std::string& when)
{
    for (const auto& v : values)
        if (! std::isfinite (v.value) || v.value < v.range.start || v.value > v.range.end)
            report.fail (when + ": " + v.id + " is " + describe (v.value) + ", outside " + describe (v.range.start)
                         + " .. " + describe (v.range.end));
}

/** Exactly the same values, bit for bit (a -0 saves differently from a 0). */
void checkSameValues (Report& report, const RawValues& actual, const RawValues& expected, const std::string& what)
{
    if (actual.size() != expected.size())
    {
        report.fail (what + ": " + std::to_string (actual.size()) + " parameters instead of "
                     + std::to_string (expected.size()));
        return;
    }

    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i].id != expected[i].id
            || std::memcmp (&actual[i].value, &expected[i].value, sizeof (float)) != 0)
            report.fail (what + ": " + actual[i].id + " is " + describe (actual[i].value) + " instead of "
                         + describe (expected[i].value));
}

void checkSameBytes (Report& report, const juce::MemoryBlock& actual, const juce::MemoryBlock& expected,
                     const std::string& what)
{
    if (actual != expected)
        report.fail (what + ": saved " + describe (actual) + "\n  instead of " + describe (expected));
}

void checkFinite (Report& report, const juce::AudioBuffer<float>& buffer, const std::string& what)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* x = buffer.getReadPointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (x[i]))
            {
                report.fail (what + ": channel " + std::to_string (c) + " sample " + std::to_string (i) + " is "
                             + describe (x[i]));
                return;
            }
        }
    }
}

/** A new instance from the plug-in's factory, prepared as a host prepares it. */
std::unique_ptr<juce::AudioProcessor> makePrepared (Report& report, const std::string& which)
{
    std::unique_ptr<juce::AudioProcessor> p;

    if (! guarded (report, which + ": createPluginFilter", [&] { p.reset (createPluginFilter()); }))
        return {};

    if (dynamic_cast<VeltrinBrasquetAudioProcessor*> (p.get()) == nullptr)
    {
        report.fail (which + ": createPluginFilter gave no Brasquet processor");
        return {};
    }

    if (! guarded (report, which + ": prepareToPlay", [&] {
            p->setRateAndBufferSizeDetails (sampleRate, blockSize);
            p->prepareToPlay (sampleRate, blockSize);
        }))
        return {};

    return p;
}

bool process (Report& report, juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, const std::string& what)
{
    juce::MidiBuffer midi;

    if (! guarded (report, what + ": processBlock", [&] { p.processBlock (buffer, midi); }))
        return false;

    checkFinite (report, buffer, what);
    return true;
}

/** A block of music-like level (a -6 dBFS tone), so that the block takes the limiter's
    ordinary road rather than the one for silence. */
juce::AudioBuffer<float> toneBlock()
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.13f * (float) (i + 7 * c)));

    return buffer;
}

/** +12 dBFS: a square wave in even blocks, full-band noise in odd ones. */
juce::AudioBuffer<float> loudBlock (int index, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (numChannels, loudBlockSize);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < loudBlockSize; ++i)
            buffer.setSample (c, i,
                              index % 2 == 0 ? ((i / 24) % 2 == 0 ? loudPeak : -loudPeak)
                                             : loudPeak * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

VeltrinBrasquetAudioProcessor& brasquet (juce::AudioProcessor& p)
{
    return static_cast<VeltrinBrasquetAudioProcessor&> (p);
}

/** An instance as a host holds it: the processor and, beside it, the bypass that JUCE's
    VST3 wrapper keeps (in the component's trailer, not in the plug-in's block). */
struct Instance
{
    std::unique_ptr<juce::AudioProcessor> processor;
    bool bypassed = false;
};

/** What the door's readers make of some bytes. */
struct Expectation
{
    bool valuesKept = false;      // the plug-in's block is refused or absent
    std::optional<bool> bypass;   // the bypass the bytes set, if any
};

/** The way the bytes come in: as the plug-in's own block (setStateInformation), or as
    the VST3 component state that JUCE's wrapper receives (restoreComponentState), with
    the wrapper's trailer behind the plug-in's block. */
struct Door
{
    bool component = false;

    void restore (Instance& instance, const void* data, int size) const
    {
        if (component)
            restoreComponentState (*instance.processor, data, size, [&] (bool b) { instance.bypassed = b; });
        else
            instance.processor->setStateInformation (data, size);
    }

    void save (Instance& instance, juce::MemoryBlock& block) const
    {
        instance.processor->getStateInformation (block);

        if (component)
            block = ComponentStream::saved (block, instance.bypassed);
    }

    Expectation expect (Report& report, const void* data, int size) const
    {
        if (! component)
            return { ! readSavedStateDocument (data, size).has_value(), {} };

        const auto split = splitComponentState (data, (std::size_t) size);

        if (! split.accepted)
            return { true, {} };

        checkAcceptedTrailer (report, split, data, (std::size_t) size);
        const auto pluginSize = (int) split.pluginStateSize;
        return { pluginSize == 0 || ! readSavedStateDocument (data, pluginSize).has_value(), split.bypass };
    }

    /** What an accepted stream must be, seen apart from the reader that took it: with the
        marker, the plug-in's block, the separator, the tree and the size field fill the
        stream exactly, and JUCE's own reader (safe on a tree that was taken: scalars, no
        children) reads the same bypass from the tree. */
    static void checkAcceptedTrailer (Report& report, const ComponentStateSplit& split, const void* data, std::size_t size)
    {
        const auto field = ComponentStream::treeSizeFieldOf (data, size);

        if (! field.has_value())
        {
            if (split.pluginStateSize != size || split.bypass.has_value())
                report.fail ("a stream without the trailer was not handed over whole");

            return;
        }

        const auto treeSize = *field;
        const auto treeEnd = size - ComponentStream::markerSize - 8;

        if (treeSize > size || split.pluginStateSize + 16 + ComponentStream::markerSize + treeSize != size)
        {
            report.fail ("the plug-in's block of a taken stream is " + std::to_string (split.pluginStateSize)
                         + " bytes, with a tree of " + std::to_string (treeSize) + " in " + std::to_string (size));
            return;
        }

        if (treeSize > 0)
        {
            const auto tree = juce::ValueTree::readFromData (static_cast<const char*> (data) + treeEnd - treeSize, (std::size_t) treeSize);
            const auto juceBypass = (bool) tree.getProperty ("Bypass", false);

            if (split.bypass != std::optional<bool> (juceBypass))
                report.fail (std::string ("JUCE reads the bypass as ") + (juceBypass ? "on" : "off")
                             + ", the trailer reader as "
                             + (split.bypass.has_value() ? (*split.bypass ? "on" : "off") : "absent"));
        }
        else if (split.bypass.has_value())
        {
            report.fail ("an empty private tree gave a bypass");
        }
    }
};

bool restore (Report& report, const Door& door, Instance& instance, const void* data, int size, const std::string& which)
{
    return guarded (report, which + ": restore", [&] { door.restore (instance, data, size); });
}

bool save (Report& report, const Door& door, Instance& instance, juce::MemoryBlock& block, const std::string& which)
{
    return guarded (report, which + ": save", [&] { door.save (instance, block); });
}

void checkBypass (Report& report, bool actual, bool expected, const std::string& what)
{
    if (actual != expected)
        report.fail (what + ": bypass is " + (actual ? "on" : "off") + " instead of " + (expected ? "on" : "off"));
}

void check (Report& report, const Door& door, const void* data, std::size_t size)
{
    const auto sizeInBytes = (int) std::min<std::size_t> (size, (std::size_t) INT_MAX);

    // Bypassed to start with, so that bytes which switch it off show.
    Instance instance { makePrepared (report, "instance"), true };

    if (instance.processor == nullptr)
        return;

    auto& p = *instance.processor;
    juce::MemoryBlock bytesBefore;

    if (! save (report, door, instance, bytesBefore, "before the restore"))
        return;

    const auto valuesBefore = rawValuesOf (brasquet (p));
    const auto bypassBefore = instance.bypassed;

    if (! restore (report, door, instance, data, sizeInBytes, "instance"))
        return;

    const auto expected = door.expect (report, data, sizeInBytes);
    const auto expectedBypass = expected.bypass.value_or (bypassBefore);
    const auto valuesRestored = rawValuesOf (brasquet (p));
    checkInRange (report, valuesRestored, "after the restore");
    checkBypass (report, instance.bypassed, expectedBypass, "after the restore");

    if (expected.valuesKept)
        checkSameValues (report, valuesRestored, valuesBefore, "refused bytes changed a value");

    auto tone = toneBlock();

    if (! process (report, p, tone, "block after the restore"))
        return;

    const auto valuesAfter = rawValuesOf (brasquet (p));
    checkInRange (report, valuesAfter, "after the block");

    juce::MemoryBlock bytesAfter;

    if (! save (report, door, instance, bytesAfter, "after the block"))
        return;

    if (expected.valuesKept)
        checkSameValues (report, valuesAfter, valuesBefore, "refused bytes, after a block");

    if (expected.valuesKept && expectedBypass == bypassBefore)
        checkSameBytes (report, bytesAfter, bytesBefore, "refused bytes changed the saved state");

    // What the instance now saves is what a host stores in the project: a new instance
    // restored from it must be the same plug-in and save it unchanged. It starts with the
    // other bypass, so that the restore has to set it.
    Instance second { makePrepared (report, "second instance"), ! instance.bypassed };

    if (second.processor != nullptr)
    {
        auto& q = *second.processor;

        if (restore (report, door, second, bytesAfter.getData(), (int) bytesAfter.getSize(), "second instance"))
        {
            auto secondTone = toneBlock();

            if (process (report, q, secondTone, "second instance's block"))
            {
                checkSameValues (report, rawValuesOf (brasquet (q)), valuesAfter, "saved state restored elsewhere");

                if (door.component)
                    checkBypass (report, second.bypassed, instance.bypassed, "saved state restored elsewhere");

                juce::MemoryBlock bytesAgain;

                if (save (report, door, second, bytesAgain, "second instance"))
                    checkSameBytes (report, bytesAgain, bytesAfter, "saved state restored elsewhere");
            }
        }
    }

    juce::Random random (0x5eed);

    for (int b = 0; b < loudBlocks; ++b)
    {
        auto loud = loudBlock (b, random);

        if (! process (report, p, loud, "+12 dBFS block " + std::to_string (b)))
            return;
    }
}
} // namespace

std::string checkStateRestore (const void* data, std::size_t size)
{
    Report report;
    check (report, Door { false }, data, size);
    return report.text;
}

std::string checkComponentStateRestore (const void* data, std::size_t size)
{
    Report report;
    check (report, Door { true }, data, size);
    return report.text;
}
