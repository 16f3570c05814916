/*
 * Tests the processor's save and restore through JUCE's binary XML block. It checks the exact
 * bytes of a fresh save, and that a restore sets parameter values and published flags at once
 * while applied flags and smoothers follow only through applyRestoredState or the next
 * processBlock. It also covers how preparation and a racing transport publication treat a pending
 * restore, and how damaged, partial, deeply nested and fuzzed blocks leave values in range. The
 * SavedState fixture prepares a processor and restores a document moving every parameter and both
 * flags off their defaults. Cases return to that baseline, feed a block, apply it and compare
 * Observed values.
 */
#include <gtest/gtest.h>

#include "support/HostThread.h"
#include "support/ProcessorAccess.h"
#include "support/SavedStateBlob.h"

#include <cmath>
#include <functional>
#include <random>

using Access = BrasquetProcessorTestAccess;

namespace
{
const char* const parameterIds[] = { "drive", "ceiling", "adaptive_bias", "trim", "output_trim", "stereo_link",
                                     "oversampling_min" };

// The declaration ends in one space, as the saved text has it before the root element.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::MemoryBlock save (VeltrinBrasquetAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (VeltrinBrasquetAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::String documentWith (const juce::String& children, const juce::String& root = "PARAMS")
{
    return declaration + "<" + root + ">" + children + "</" + root + ">";
}

juce::String param (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // A save is an 8-byte head, the UTF-8 text and a closing zero byte, so the text starts at
    // offset 8 and is size - 9 bytes long.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** What a restore can change: the seven raw values and the two transport flags. */
struct Observed
{
    std::map<juce::String, float> values;
    bool transportKnown = false, lastTransportPlaying = false;

    static Observed of (VeltrinBrasquetAudioProcessor& p)
    {
        Observed o;
        for (auto* id : parameterIds)
            o.values[id] = p.parameterState->getRawParameterValue (id)->load();
        // These are the applied flags, not the published copies a save writes;
        // expectSmoothersAndSavedFlagsFollow checks that the two agree.
        o.transportKnown = Access::transportKnown (p);
        o.lastTransportPlaying = Access::lastTransportPlaying (p);
        return o;
    }
};

void expectEqual (const Observed& actual, const Observed& expected)
{
    for (const auto& [id, value] : expected.values)
        EXPECT_NEAR (actual.values.at (id), value, 1.0e-6f) << id;

    EXPECT_EQ (actual.transportKnown, expected.transportKnown);
    EXPECT_EQ (actual.lastTransportPlaying, expected.lastTransportPlaying);
}

/** After a restore has been applied the smoothers sit on the parameters without a
    ramp, and the flags that a save writes are the processor's own. */
void expectSmoothersAndSavedFlagsFollow (VeltrinBrasquetAudioProcessor& p)
{
    auto raw = [&p] (const char* id) { return p.parameterState->getRawParameterValue (id)->load(); };

    auto check = [] (auto& smoother, float value, const char* name)
    {
        // A smoother still ramping, or with current and target apart, would make the next block
        // glide from a stale value instead of starting at the restored one.
        EXPECT_FALSE (smoother.isSmoothing()) << name;
        EXPECT_EQ (smoother.getCurrentValue(), value) << name;
        EXPECT_EQ (smoother.getTargetValue(), value) << name;
    };

    check (Access::smoothedDrive (p), raw ("drive"), "drive");
    check (Access::smoothedCeiling (p), raw ("ceiling"), "ceiling");
    check (Access::smoothedAdaptiveBias (p), raw ("adaptive_bias"), "adaptive_bias");
    check (Access::smoothedStereoLink (p), raw ("stereo_link"), "stereo_link");
    // After a restore is applied, the published flags must equal the applied ones, or the next
    // save would write stale flags.
    EXPECT_EQ (Access::savedTransportKnown (p).load(), Access::transportKnown (p));
    EXPECT_EQ (Access::savedLastTransportPlaying (p).load(), Access::lastTransportPlaying (p));
}

/** A processor whose parameters, flags and smoothers are all away from their defaults. */
class SavedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor is prepared before the restore so the fixture starts from a played state.
        // The document then moves every parameter and both flags off their defaults.
        p.prepareToPlay (48000.0, 256);
        restore (p, envelope (documentWith (param ("drive", "5.0") + param ("ceiling", "-1.0")
                                            + param ("adaptive_bias", "0.5") + param ("trim", "3.0")
                                            + param ("output_trim", "-2.0") + param ("stereo_link", "0.0")
                                            + param ("oversampling_min", "2.0")
                                            + "<internal_state transportKnown=\"1\" lastTransportPlaying=\"1\"/>")));
        // The restore alone leaves flags and smoothers pending; applyRestoredState does what the
        // next audio block would.
        Access::applyRestoredState (p);
        baseline = Observed::of (p);
        // The ASSERTs stop the test if the baseline did not take, since every comparison below is
        // made against it.
        ASSERT_EQ (baseline.values["drive"], 5.0f);
        ASSERT_TRUE (baseline.transportKnown);
    }

    VeltrinBrasquetAudioProcessor p;
    Observed baseline;
};
} // namespace

//==============================================================================
TEST (SavedStateFormat, FreshProcessorSavesTheDocumentedBlock)
{
    VeltrinBrasquetAudioProcessor p;
    const auto block = save (p);

    // Parameters appear in id order with the internal element last. The float default of ceiling
    // is written as its double, -0.3000001907348633.
    const juce::String expectedText =
        declaration
        + "<PARAMS>"
          "<PARAM id=\"adaptive_bias\" value=\"1.0\"/>"
          "<PARAM id=\"ceiling\" value=\"-0.3000001907348633\"/>"
          "<PARAM id=\"drive\" value=\"0.0\"/>"
          "<PARAM id=\"output_trim\" value=\"0.0\"/>"
          "<PARAM id=\"oversampling_min\" value=\"0.0\"/>"
          "<PARAM id=\"stereo_link\" value=\"1.0\"/>"
          "<PARAM id=\"trim\" value=\"0.0\"/>"
          "<internal_state transportKnown=\"0\" lastTransportPlaying=\"0\"/>"
          "</PARAMS>";

    // 391 bytes is 8 head bytes, 382 bytes of text and the closing zero byte.
    ASSERT_EQ (block.getSize(), 391u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const juce::uint8 head[] = { 0x56, 0x43, 0x32, 0x21, 0x7E, 0x01, 0x00, 0x00 };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (bytes[i], head[i]) << "byte " << i;

    EXPECT_EQ (textOf (block), expectedText);
    EXPECT_EQ (expectedText.getNumBytesAsUTF8(), 382u);
    EXPECT_EQ (bytes[390], 0);
}

TEST (SavedStateFormat, SaveReplacesWhatTheBlockHeld)
{
    VeltrinBrasquetAudioProcessor p;
    // Prefilled with 1000 bytes of 0xAB, the block must end identical to a fresh save, so the save
    // replaces its contents rather than appending or leaving trailing bytes.
    juce::MemoryBlock block (1000, true);
    block.fillWith (0xAB);
    p.getStateInformation (block);
    EXPECT_EQ (block, save (p));
}

TEST (SavedStateFormat, FlagsOfAPlayingTransportAreSaved)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // What block processing does when a block sees the transport playing.
    Access::transportKnown (p) = true;
    Access::lastTransportPlaying (p) = true;
    // Publishing copies the applied flags into what a save writes; without it the save would still
    // show 0.
    Access::publishTransportFlags (p);

    EXPECT_TRUE (textOf (save (p)).contains ("<internal_state transportKnown=\"1\" lastTransportPlaying=\"1\"/></PARAMS>"));

    // A new preparation forgets the transport.
    p.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (textOf (save (p)).contains ("<internal_state transportKnown=\"0\" lastTransportPlaying=\"0\"/>"));
}

//==============================================================================
TEST_F (SavedState, SaveChangeRestoreRoundTrip)
{
    const auto saved = save (p);

    for (auto* id : parameterIds)
    {
        auto* param = p.parameterState->getParameter (id);
        // 1 - value moves each normalised parameter to its mirror position, a change for every
        // value except 0.5.
        param->setValueNotifyingHost (1.0f - param->getValue());
    }
    Access::transportKnown (p) = false;
    Access::lastTransportPlaying (p) = false;
    Access::publishTransportFlags (p);

    // A change made before the restore must not leave a ramp behind.
    Access::smoothedDrive (p).setTargetValue (17.0f);

    restore (p, saved);
    Access::applyRestoredState (p);

    expectEqual (Observed::of (p), baseline);
    expectSmoothersAndSavedFlagsFollow (p);
    // Byte-for-byte equality shows the round trip loses nothing.
    EXPECT_EQ (save (p), saved);
}

TEST_F (SavedState, ProcessingABlockAppliesTheRestore)
{
    auto expected = baseline;
    // A document holding only drive changes drive and, lacking an internal element, clears both
    // flags, while the other parameters keep their baseline values.
    expected.values["drive"] = 12.0f;
    expected.transportKnown = expected.lastTransportPlaying = false;

    restore (p, envelope (documentWith (param ("drive", "12.0"))));

    // The restored flags are saved at once, before the audio thread has applied them.
    EXPECT_TRUE (textOf (save (p)).contains ("transportKnown=\"0\" lastTransportPlaying=\"0\""));

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // One silent block is enough for the audio thread to apply the pending restore, leaving
    // drive's smoother at 12 with no ramp.
    p.processBlock (buffer, midi);

    expectEqual (Observed::of (p), expected);
    EXPECT_FALSE (Access::smoothedDrive (p).isSmoothing());
    EXPECT_EQ (Access::smoothedDrive (p).getCurrentValue(), 12.0f);
}

TEST_F (SavedState, ARestoreRacingATransportChangeStillSavesTheAppliedFlags)
{
    // The audio thread records a transport change while a host thread restores: its
    // publication of the old flags lands after the restore has published the new ones.
    restore (p, envelope (documentWith (param ("drive", "12.0")
                                        + "<internal_state transportKnown=\"1\" lastTransportPlaying=\"0\"/>")));
    // Stands in for the audio thread publishing the stale flags after the restore published
    // known=1, playing=0. processBlock then applies the restore, and the published flags must end
    // up equal to the applied ones.
    Access::publishTransportFlags (p);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_TRUE (Access::transportKnown (p));
    EXPECT_FALSE (Access::lastTransportPlaying (p));
    expectSmoothersAndSavedFlagsFollow (p);
}

TEST_F (SavedState, PreparationDiscardsAPendingRestore)
{
    restore (p, envelope (documentWith (param ("drive", "12.0")
                                        + "<internal_state transportKnown=\"1\" lastTransportPlaying=\"1\"/>")));
    // Preparation drops the pending flags and resets them to false. drive stays 12 because the
    // restore already set the parameter itself.
    p.prepareToPlay (48000.0, 256);
    Access::applyRestoredState (p);

    // The parameters keep the restored value; the flags are those of the preparation.
    EXPECT_EQ (p.parameterState->getRawParameterValue ("drive")->load(), 12.0f);
    EXPECT_FALSE (Access::transportKnown (p));
    EXPECT_FALSE (Access::lastTransportPlaying (p));
    expectSmoothersAndSavedFlagsFollow (p);
}

TEST_F (SavedState, BrokenAndPartialBlobsTable)
{
    const auto valid = save (p);
    auto withByte = [&valid] (size_t index, juce::uint8 value)
    {
        auto b = valid;
        static_cast<juce::uint8*> (b.getData())[index] = value;
        return b;
    };

    using Change = std::function<void (Observed&)>;
    const Change nothing = [] (Observed&) {};

    const juce::String flagsOn = "<internal_state transportKnown=\"1\" lastTransportPlaying=\"1\"/>";
    // Every parameter written at its default, so restoring these moves the baseline back to
    // defaults; toDefaults is the matching expectation.
    const juce::String allDefaults = param ("drive", "0.0") + param ("ceiling", "-0.3") + param ("adaptive_bias", "1.0")
                                   + param ("trim", "0.0") + param ("output_trim", "0.0") + param ("stereo_link", "1.0")
                                   + param ("oversampling_min", "0.0");
    auto toDefaults = [] (Observed& o)
    {
        o.values = { { "drive", 0.0f }, { "ceiling", -0.3f }, { "adaptive_bias", 1.0f }, { "trim", 0.0f },
                     { "output_trim", 0.0f }, { "stereo_link", 1.0f }, { "oversampling_min", 0.0f } };
    };
    auto flags = [] (bool known, bool playing)
    {
        return [known, playing] (Observed& o) { o.transportKnown = known; o.lastTransportPlaying = playing; };
    };
    // Runs two expectation edits in order on the same Observed.
    auto both = [] (Change a, Change b) { return [a, b] (Observed& o) { a (o); b (o); }; };

    struct Case { const char* name; juce::MemoryBlock blob; Change change; };
    // Each case pairs a blob with how the expected state differs from the baseline, and "nothing"
    // means the blob is refused whole. A length past the end reads only the bytes present, while a
    // length of 10 cuts the text and is refused. A missing internal element clears both flags, and
    // its element name matches ignoring case but its attribute names match exactly. Values out of
    // range are clamped (drive 40 to 20, trim -1e9 to -20, inf to 20), a non-number reads 0, a
    // missing value restores the default, and another root name is accepted.
    const Case cases[] = {
        { "empty", {}, nothing },
        { "header only", juce::MemoryBlock (valid.getData(), 8), nothing },
        { "wrong magic", withByte (0, 0x57), nothing },
        { "zero length", envelope (documentWith (allDefaults), 0), nothing },
        { "length with its top bit set", envelope (documentWith (allDefaults), 0x80000100), nothing },
        { "not XML", envelope ("these are not the settings you are looking for"), nothing },
        { "unclosed root", envelope (declaration + "<PARAMS><PARAM id=\"drive\" value=\"9.0\"/>"), nothing },
        { "cut-off end tag", envelope (declaration + "<PARAMS><PARAM id=\"drive\" value=\"9.0\"/></PARAMS"), nothing },
        { "repeated attribute", envelope (documentWith ("<PARAM id=\"drive\" value=\"5\" value=\"7\"/>")), nothing },
        { "document type declaration", envelope ("<!DOCTYPE PARAMS><PARAMS>" + param ("drive", "9.0") + "</PARAMS>"),
          nothing },
        { "length past the end", envelope (documentWith (allDefaults + flagsOn), 5000), both (toDefaults, flags (true, true)) },
        { "length shorter than the text", envelope (documentWith (allDefaults), 10), nothing },
        { "no internal_state", envelope (documentWith (allDefaults)), both (toDefaults, flags (false, false)) },
        { "capitalised element name",
          envelope (documentWith (allDefaults + "<INTERNAL_STATE transportKnown=\"1\" lastTransportPlaying=\"1\"/>")),
          both (toDefaults, flags (true, true)) },
        { "capitalised attribute name",
          envelope (documentWith (allDefaults + "<internal_state TransportKnown=\"1\" lastTransportPlaying=\"1\"/>")),
          both (toDefaults, flags (false, true)) },
        { "flag texts true and 2",
          envelope (documentWith (allDefaults + "<internal_state transportKnown=\"true\" lastTransportPlaying=\"2\"/>")),
          both (toDefaults, flags (false, true)) },
        { "flag text -1", envelope (documentWith ("<internal_state transportKnown=\" -1\" lastTransportPlaying=\"0x1\"/>")),
          flags (true, false) },
        { "only a drive PARAM", envelope (documentWith (param ("drive", "7.5"))),
          both ([] (Observed& o) { o.values["drive"] = 7.5f; }, flags (false, false)) },
        { "other root name", envelope (documentWith (param ("trim", "-4.0") + flagsOn, "SETTINGS")),
          both ([] (Observed& o) { o.values["trim"] = -4.0f; }, flags (true, true)) },
        { "values out of range, not numbers, missing",
          envelope (documentWith (param ("drive", "40") + param ("ceiling", "loud") + param ("trim", "-1e9")
                                  + param ("output_trim", "inf") + "<PARAM id=\"stereo_link\"/>"
                                  + param ("oversampling_min", "9") + param ("adaptive_bias", "0.3"))),
          both ([] (Observed& o)
                {
                    o.values["drive"] = 20.0f;
                    o.values["ceiling"] = 0.0f;
                    o.values["trim"] = -20.0f;
                    o.values["output_trim"] = 20.0f;
                    o.values["stereo_link"] = 1.0f;
                    o.values["oversampling_min"] = 3.0f;
                    o.values["adaptive_bias"] = 0.5f;
                },
                flags (false, false)) },
        { "value texts reading as not-a-number",
          envelope (documentWith (param ("drive", "nan") + param ("ceiling", "NaN") + param ("adaptive_bias", "-nan")
                                  + param ("trim", "nan") + param ("output_trim", "nan") + param ("stereo_link", "nan")
                                  + param ("oversampling_min", "nan"))),
          both ([] (Observed& o)
                {
                    for (auto& [id, v] : o.values)
                        v = 0.0f;
                },
                flags (false, false)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restoring and applying the valid block returns to the baseline, so each case starts
        // alike whatever the previous one left.
        restore (p, valid); // back to the baseline
        Access::applyRestoredState (p);

        auto expected = Observed::of (p);
        c.change (expected);

        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        Access::applyRestoredState (p);

        expectEqual (Observed::of (p), expected);
        // Even a refused blob must leave the smoothers settled and the published flags equal to
        // the applied ones.
        expectSmoothersAndSavedFlagsFollow (p);
    }
}

TEST_F (SavedState, DamagedTextChangesNothingOnASmallHostThreadStack)
{
    // Hosts restore projects on threads with small stacks. Malformed text and documents
    // nested deeper than the reader allows are refused whole; a plain document nested as
    // deep as it allows is restored.
    auto nested = [] (int depth)
    {
        // The root counts as the first level, so depth 64 nests 63 <a> elements and puts the drive
        // element directly in the root after them.
        juce::String s = declaration + "<PARAMS>";

        for (int i = 1; i < depth; ++i)
            s << "<a>";

        for (int i = 1; i < depth; ++i)
            s << "</a>";

        return s + param ("drive", "9.0") + "</PARAMS>";
    };

    auto brokenUtf8 = envelope (documentWith (param ("drive", "9.0") + "<P v=""/>"));
    static_cast<char*> (brokenUtf8.getData())[(int) brokenUtf8.getSize() - 15] = '\xf0'; // inside the empty value

    struct Case { const char* what; juce::MemoryBlock blob; bool restores; };
    const Case cases[] = {
        { "nested 30000 deep", envelope (nested (30000)), false },
        { "nested 65 deep", envelope (nested (65)), false },
        { "lead byte without its continuation", brokenUtf8, false },
        { "nested 64 deep", envelope (nested (64)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (p, save (p)); // back to the baseline
        Access::applyRestoredState (p);

        // The restore runs on a thread with a host-sized stack, so the 30000-deep case also checks
        // that refusing it fits there.
        runOnHostSizedThread (c.what, [&] { restore (p, c.blob); });
        Access::applyRestoredState (p);

        auto expected = baseline;

        if (c.restores)
        {
            expected.values["drive"] = 9.0f;
            expected.transportKnown = expected.lastTransportPlaying = false; // the document has no flags
        }

        expectEqual (Observed::of (p), expected);
    }
}

TEST_F (SavedState, RestoredDocumentShapesLaterSaves)
{
    // Unknown elements stay, the restored order is kept, missing parameters are appended
    // in id order and exactly one internal element ends the document, whatever the
    // restored one held.
    restore (p, envelope (documentWith ("<internal_state transportKnown=\"1\" lastTransportPlaying=\"0\"/>"
                                        + param ("trim", "1.0") + "<PARAM id=\"future\" value=\"3\"/>"
                                        + param ("drive", "2.0")
                                        + "<Internal_State transportKnown=\"0\" lastTransportPlaying=\"1\"/>",
                                        "SETTINGS")));
    // The first internal element wins: transportKnown 1 and lastTransportPlaying 0 are applied,
    // and the later capitalised one is ignored.
    Access::applyRestoredState (p);
    EXPECT_TRUE (Access::transportKnown (p));
    EXPECT_FALSE (Access::lastTransportPlaying (p));

    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SETTINGS");

    juce::StringArray order;
    int internalElements = 0;

    for (auto* child : xml->getChildIterator())
    {
        // Counting ignores case, so a leftover copy of either restored internal element would
        // raise the count above one.
        if (child->getTagName().equalsIgnoreCase ("internal_state"))
            ++internalElements;
        else
            order.add (child->getStringAttribute ("id"));
    }

    EXPECT_EQ (internalElements, 1);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "internal_state");
    // trim, future and drive keep their restored order, and the unknown future id stays; the five
    // missing ids follow alphabetically.
    EXPECT_EQ (order.joinIntoString (","), "trim,future,drive,adaptive_bias,ceiling,output_trim,oversampling_min,stereo_link");
}

TEST (SavedStateSurvival, AnOddDocumentSavesWhatItRestored)
{
    // What a restore sets is what the next save writes, however the document put it;
    // restored in a new processor, that save sets the same values and saves itself.
    VeltrinBrasquetAudioProcessor first;
    // Traced: " 3abc" gives drive 3, while the PARAM nested inside it and the second drive are
    // ignored. future "x" keeps its place as 0, and ceiling without a value takes its default.
    // oversampling_min 2.6 saves as 3, stereo_link 0.4 as 0, and infinite output_trim as 20. The
    // Other element does not count as adaptive_bias, which is appended at 1.0.
    restore (first, envelope (documentWith ("between elements"
                                            "<PARAM id=\"drive\" value=\"3abc\">text<PARAM id=\"trim\" value=\"5\"/></PARAM>"
                                            "<PARAM id=\"future\" value=\"x\"/><PARAM id=\"ceiling\"/>"
                                            "<PARAM id=\"drive\" value=\"8\"/>"
                                            + param ("trim", "2.005") + param ("oversampling_min", "2.6")
                                            + param ("stereo_link", "0.4") + param ("output_trim", "1e9999999999")
                                            + "<Other id=\"adaptive_bias\" value=\"0\"/>",
                                            "Settings")));
    const auto saved = save (first);
    const auto text = textOf (saved);

    EXPECT_TRUE (text.startsWith (declaration + "<Settings><PARAM id=\"drive\" value=\"3.0\"/><PARAM id=\"future\" value=\"0.0\"/>"
                                  "<PARAM id=\"ceiling\" value=\"-0.3000001907348633\"/>"))
        << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"oversampling_min\" value=\"3.0\"/><PARAM id=\"stereo_link\" value=\"0.0\"/>"
                                "<PARAM id=\"output_trim\" value=\"20.0\"/><PARAM id=\"adaptive_bias\" value=\"1.0\"/>"))
        << text;

    VeltrinBrasquetAudioProcessor second;
    restore (second, saved);
    // The second processor's save matches byte for byte, so a save reached through an odd document
    // is stable under another restore and save.
    EXPECT_EQ (save (second), saved);

    for (auto* id : parameterIds)
        EXPECT_EQ (second.parameterState->getRawParameterValue (id)->load(),
                   first.parameterState->getRawParameterValue (id)->load()) << id;
}

TEST_F (SavedState, SeededFuzzNeverBreaksTheProcessor)
{
    const auto valid = save (p);
    // Number texts and XML pieces the reader handles specially, inserted to steer mutations into
    // its edge cases.
    const char* const fragments[] = { "nan", "inf", "-1e40", "<", ">", "/>", "\"", "&amp;", "&#0;", "internal_state",
                                      "PARAM", "id=\"drive\"", "value=\"", "<!--", "<![CDATA[", "\xff", " " };

    // A fixed seed feeds the same 3000 inputs on every run, so a failure repeats.
    std::mt19937 random (20240611u);
    // below (0) returns 0 instead of taking a remainder by zero, for mutations on an empty string.
    auto below = [&random] (size_t n) { return n == 0 ? size_t (0) : size_t (random() % n); };

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        std::string bytes;

        // Every fourth iteration uses up to 599 random bytes. Every eighth also writes the magic
        // and a length equal to the bytes after the head.
        if (iteration % 4 == 0)
        {
            // Random bytes, half of them behind a valid magic and length.
            bytes.resize (below (600));
            for (auto& b : bytes)
                b = (char) random();

            if (iteration % 8 == 0 && bytes.size() >= 8)
            {
                const juce::uint32 magic = 0x21324356, length = (juce::uint32) bytes.size() - 8;
                std::memcpy (&bytes[0], &magic, 4);
                std::memcpy (&bytes[4], &length, 4);
            }
        }
        else
        {
            bytes.assign (static_cast<const char*> (valid.getData()), valid.getSize());

            // Other iterations apply one to four mutations to the valid save: a random byte, an
            // erase of up to 39 bytes, a fragment insert, a truncation, or a rewrite of the length
            // field.
            for (int m = 0, mutations = 1 + (int) below (4); m < mutations; ++m)
            {
                const auto at = below (bytes.size());

                switch (below (5))
                {
                    case 0: bytes[at] = (char) random(); break;
                    case 1: bytes.erase (at, below (40)); break;
                    case 2: bytes.insert (at, fragments[below (std::size (fragments))]); break;
                    case 3: bytes.resize (below (bytes.size() + 1)); break;
                    default:
                    {
                        // Keep the envelope consistent so the mutation reaches the parser.
                        if (bytes.size() >= 8)
                        {
                            const auto length = (juce::uint32) bytes.size() - 8;
                            std::memcpy (&bytes[4], &length, 4);
                        }
                        break;
                    }
                }
            }
        }

        p.setStateInformation (bytes.data(), (int) bytes.size());

        // Applying only on even iterations lets some restores replace one still pending.
        if (iteration % 2 == 0)
            Access::applyRestoredState (p);

        for (auto* id : parameterIds)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameterState->getParameter (id));
            const auto& range = param->getNormalisableRange();
            const auto value = p.parameterState->getRawParameterValue (id)->load();
            // Whatever the input, every raw value stays within its parameter's range.
            ASSERT_TRUE (value >= range.start && value <= range.end) << id << " = " << value << " at iteration " << iteration;
        }

        const auto again = save (p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (xml, nullptr) << "iteration " << iteration;
        // The next save must still parse as JUCE XML and end with the internal element.
        ASSERT_TRUE (xml->getChildElement (xml->getNumChildElements() - 1)->hasTagName ("internal_state"));
    }

    Access::applyRestoredState (p);
    // Once the last restore is applied, the smoothers and published flags must still follow the
    // processor.
    expectSmoothersAndSavedFlagsFollow (p);
}
