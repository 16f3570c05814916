/*
 * Gives tests static accessors into the processor's private state and private functions. Each
 * state member gets a pair of accessors that return a reference: a mutable one for a non-const
 * processor and a read-only one for a const processor, so checks on a const object compile. Each
 * private function gets a static wrapper that takes the processor first, forwards the remaining
 * arguments unchanged and returns what the function returns.
 */
#pragma once

#include "engine/BrasquetProcessor.h"

/** Tests reach the processor's private state through this friend: each member and
    private function has an accessor of the same name. */
struct BrasquetProcessorTestAccess
{
    using P = VeltrinBrasquetAudioProcessor;

/* auto& deduces the member's own type, so an accessor needs no change when that type changes, and
   assigning through it writes the processor's member itself rather than a copy. */
#define BRASQUET_MEMBER(name) \
    static auto& name (P& p) { return p.name; } \
    static const auto& name (const P& p) { return p.name; }

    /* A name here that the processor does not declare fails to compile, so this list has to follow
       the processor's members. */
    BRASQUET_MEMBER (expDecayTable)
    BRASQUET_MEMBER (levelGridDb)
    BRASQUET_MEMBER (smoothedDrive)
    BRASQUET_MEMBER (smoothedCeiling)
    BRASQUET_MEMBER (smoothedAdaptiveBias)
    BRASQUET_MEMBER (smoothedStereoLink)
    BRASQUET_MEMBER (currentSampleRate)
    BRASQUET_MEMBER (inverseSampleRate)
    BRASQUET_MEMBER (transportKnown)
    BRASQUET_MEMBER (lastTransportPlaying)
    BRASQUET_MEMBER (lastNonRealtime)
    BRASQUET_MEMBER (oversamplers)
    BRASQUET_MEMBER (activeOversampler)
    BRASQUET_MEMBER (oversamplerLatencies)
    BRASQUET_MEMBER (lookaheadSamplesOversampled)
    BRASQUET_MEMBER (lookaheadSamples)
    BRASQUET_MEMBER (lookaheadWriteIndex)
    BRASQUET_MEMBER (lookaheadBuffer)
    BRASQUET_MEMBER (smoothedGain)
    BRASQUET_MEMBER (ceilingGain)
    BRASQUET_MEMBER (ceilingAttackCoeff)
    BRASQUET_MEMBER (ceilingReleaseCoeff)
    BRASQUET_MEMBER (ceilingAttackMs)
    BRASQUET_MEMBER (ceilingReleaseMs)
    BRASQUET_MEMBER (detectorQuietCount)
    BRASQUET_MEMBER (stereoLinkFollower)
    BRASQUET_MEMBER (slewedGainReductionDb)
    BRASQUET_MEMBER (extraGainReductionDb)
    BRASQUET_MEMBER (releaseHoldSeconds)
    BRASQUET_MEMBER (gatedTargetDb)
    BRASQUET_MEMBER (cpuOverloadHoldBlocks)
    BRASQUET_MEMBER (resetRequested)
    BRASQUET_MEMBER (followerGainReductionDb)
    BRASQUET_MEMBER (followerVelocity)
    BRASQUET_MEMBER (smoothedExcessGain)
    BRASQUET_MEMBER (powerFollower)
    BRASQUET_MEMBER (lowBandState)
    BRASQUET_MEMBER (lowBandEnvelope)
    BRASQUET_MEMBER (highBandEnvelope)
    BRASQUET_MEMBER (rmsHistory)
    BRASQUET_MEMBER (rmsSum)
    BRASQUET_MEMBER (rmsWriteIndex)
    BRASQUET_MEMBER (rmsWindowLength)
    BRASQUET_MEMBER (silenceCounter)
    BRASQUET_MEMBER (silenceResetSamples)
    BRASQUET_MEMBER (limitingActivity)
    BRASQUET_MEMBER (detectorHighPassZ1)
    BRASQUET_MEMBER (detectorHighPassZ2)
    BRASQUET_MEMBER (detectorEnvelope)
    BRASQUET_MEMBER (detectorMeanSquare)
    BRASQUET_MEMBER (detectorHighPassCoeffs)
    BRASQUET_MEMBER (detectorShelfCoeffs)
    BRASQUET_MEMBER (detectorShelfState)
    BRASQUET_MEMBER (averageGainReductionDb)
    BRASQUET_MEMBER (detectorLevelFollower)
    BRASQUET_MEMBER (workBuffer)
    BRASQUET_MEMBER (restoredState)
    BRASQUET_MEMBER (savedTransportKnown)
    BRASQUET_MEMBER (savedLastTransportPlaying)
    BRASQUET_MEMBER (hostTransportPlaying)
#undef BRASQUET_MEMBER

    static ParameterSnapshot readParameterSnapshot (const P& p) { return p.readParameterSnapshot(); }
    /* Wrappers that take a const processor compile only while the private function they call stays
       const. */
    static void prepareDsp (P& p, double rate) { p.prepareDsp (rate); }
    static void reprepareForContextChange (P& p) { p.reprepareForContextChange(); }
    static double lookupExpDecay (const P& p, double x) { return p.lookupExpDecay (x); }
    static void prepareOversamplers (P& p, int channels, int blockSize) { p.prepareOversamplers (channels, blockSize); }
    static void selectOversampling (P& p, int index) { p.selectOversampling (index); }
    static void processLookaheadDelaySample (P& p, float* const* ch, int n, int i) { p.processLookaheadDelaySample (ch, n, i); }
    /* Arguments pass through in order; blockMin is the caller's pointer, handed over as it is. */
    static void processLimiterSample (P& p, float* const* ch, int n, int i, double dt, double drive, double ceilingDb,
                                      double bias, double link, double* blockMin)
    {
        p.processLimiterSample (ch, n, i, dt, drive, ceilingDb, bias, link, blockMin);
    }
    static void resetDspState (P& p) { p.resetDspState(); }
    static bool isDspStateAtRest (const P& p) { return p.isDspStateAtRest(); }
    static void applyRestoredState (P& p) { p.applyRestoredState(); }
    static void publishTransportFlags (P& p) { p.publishTransportFlags(); }
};
