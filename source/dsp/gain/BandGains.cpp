#include "dsp/gain/BandGainsStage.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>

double TarnwickDSP::grooveHoldLengthMs (bool external) const
{
    return external ? std::max (std::min (0.38 * beatMs, 320.0), 90.0)
                    : std::max (std::min (0.24 * beatMs, 210.0), 90.0);
}

double TarnwickDSP::grooveHoldClockLimitMs() const
{
    return 1.5 * beatMs;
}

// Set to zero, with its followers at zero and its clock at its limit, the hold stays so and passes
// the gain through until the amount or the tempo moves, neither of which changes within a host
// sample. (Small amounts that still count as off take the hold's own test.)
bool TarnwickDSP::grooveHoldResting() const
{
    return paramSmoothers[grooveHoldSmoother].current <= 0.0 && grooveHold.grooveFollowersAtRest &&
           grooveHold.grooveHoldElapsedMs == grooveHoldClockLimitMs();
}

void TarnwickDSP::refreshFinalGainTimes (bool external)
{
    withModel (styleIndex, [&] (auto model) { refreshFinalGainTimes<decltype (model)::value> (external); });
}

// The final smoother's times follow the model, the key, look-ahead and the groove amount, none of
// which moves within a host sample.
template <int Model>
void TarnwickDSP::refreshFinalGainTimes (bool external)
{
    constexpr auto& w = modelWeights<Model>;
    const double la = lookAheadEnabled && ! external ? 1.0 : 0.0;
    const double amount = hostTerms.grooveHoldAmount;
    const double base = (external ? 0.42 : 0.16) * w[1] + 2.6 * w[0] + 0.38 * w[2];
    const double attackMs = std::min (base + la * (0.55 * w[1] + 5.2 * w[0] + 1.1 * w[2] - base) +
                                          amount * (0.28 * la * w[1] + 0.85 * w[0] + (external ? 0.26 : 0.1) * w[2]),
                                      8.0);
    const double releaseMs = std::min ((4.8 + 1.7 * la + 0.9 * amount) * w[1] + (24.0 + 7.0 * amount) * w[0] +
                                           ((external ? 8.0 : 2.5) * amount + (external ? 16.0 : 8.5)) * w[2],
                                       42.0);
    hostTerms.finalAttackCoeff = finalGain.finalAttackCoeffMemo (std::max (attackMs, 0.1), msPerInternalSample);
    hostTerms.finalReleaseCoeff = finalGain.finalReleaseCoeffMemo (std::max (releaseMs, 3.0), msPerInternalSample);
}

void TarnwickDSP::updateFinalGain (double held, double previousGain)
{
    const bool falling = held < previousGain;

    if (finalGain.gainRecomputeCounter < 1 || (falling && ! finalGain.finalFalling))
    {
        finalGain.finalAttackCoeff = hostTerms.finalAttackCoeff;
        finalGain.finalReleaseCoeff = hostTerms.finalReleaseCoeff;
        finalGain.gainRecomputeCounter = 7;
    }
    else
    {
        finalGain.gainRecomputeCounter = std::max (finalGain.gainRecomputeCounter - 1, 0);
    }

    finalGain.gainApplied = bandgains::clampGain (
        finalGain.gainApplied +
        (held - finalGain.gainApplied) * (falling ? finalGain.finalAttackCoeff : finalGain.finalReleaseCoeff));
    finalGain.finalFalling = falling;
}
