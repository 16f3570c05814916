/*
 * Holds the shell of the limiter processor: a stereo input and output by default, the
 * seven-parameter tree, a fixed name, no MIDI, no tail and one fixed program. The host makes
 * instances through createPluginFilter, and createEditor hands the editor a reference to this
 * processor, which it keeps to attach to parameterState.
 */
#include "engine/BrasquetProcessor.h"

#include "editor/BrasquetEditor.h"

VeltrinBrasquetAudioProcessor::VeltrinBrasquetAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Built after the base class exists, since the tree registers its parameters with *this;
    // nullptr means no undo manager.
    parameterState = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, juce::Identifier ("PARAMS"),
                                                                             createParameterLayout());
}

// The members are released in reverse order: the parameter tree first, while the
// parameter objects that the base class owns still exist.
VeltrinBrasquetAudioProcessor::~VeltrinBrasquetAudioProcessor() = default;

const juce::String VeltrinBrasquetAudioProcessor::getName() const { return "Brasquet"; }

double VeltrinBrasquetAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VeltrinBrasquetAudioProcessor::acceptsMidi() const { return false; }
bool VeltrinBrasquetAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VeltrinBrasquetAudioProcessor::createEditor()
{
    return new VeltrinBrasquetAudioProcessorEditor (*this);
}

bool VeltrinBrasquetAudioProcessor::hasEditor() const { return true; }

// Only one program exists, so selecting and renaming do nothing.
int VeltrinBrasquetAudioProcessor::getNumPrograms() { return 1; }
int VeltrinBrasquetAudioProcessor::getCurrentProgram() { return 0; }
void VeltrinBrasquetAudioProcessor::setCurrentProgram (int) {}
const juce::String VeltrinBrasquetAudioProcessor::getProgramName (int) { return "Default"; }
void VeltrinBrasquetAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VeltrinBrasquetAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Any layout whose input and output match and are enabled is taken: mono to mono passes,
    // stereo to mono is refused.
    return in == out && out.size() > 0;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltrinBrasquetAudioProcessor();
}
