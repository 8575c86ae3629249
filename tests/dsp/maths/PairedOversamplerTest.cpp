#include "dsp/maths/PairedOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

// The paired oversampler must reproduce juce::dsp::Oversampling<double> (maximum quality, polyphase
// IIR, integer latency) to the bit on both ways, with the key pair skipped while it is the programme.
namespace
{
// The library snaps tiny filter states to zero only on Intel processors, the paired oversampler on
// every one, so elsewhere their bits part wherever a state comes near zero. There the engine's
// regression guard, recorded on Intel, holds the paired code to the library's bits.
#if JUCE_INTEL
constexpr bool librarySnapsTinyStates = true;
#else
constexpr bool librarySnapsTinyStates = false;
#endif

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

struct Reference
{
    explicit Reference (int stages, int maximumBlock)
        : oversampler (4, static_cast<size_t> (stages), juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR,
                       true, true),
          buffer (4, maximumBlock)
    {
        oversampler.initProcessing (static_cast<size_t> (maximumBlock));
        oversampler.reset();
    }

    juce::dsp::Oversampling<double> oversampler;
    juce::AudioBuffer<double> buffer;
};

// One way-down pass, its wet and removed pairs written out channel by channel.
void processDownInto (PairedOversampler& oversampler, std::array<std::vector<double>, 4>& down, int numSamples)
{
    oversampler.processDown (numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = static_cast<size_t> (i);
        down[0][s] = oversampler.wetOutput()[i].left;
        down[1][s] = oversampler.wetOutput()[i].right;
        down[2][s] = oversampler.removedOutput()[i].left;
        down[3][s] = oversampler.removedOutput()[i].right;
    }
}

// Blocks of varying length; the key is external in some blocks and the programme in others, and
// the way-down signal depends on the internal samples the way a compressor's would.
void compareWithLibrary (int stages)
{
    if (! librarySnapsTinyStates)
        GTEST_SKIP() << "the library leaves tiny filter states as they are on this processor";
    constexpr int maximumBlock = 64;
    Reference reference (stages, maximumBlock);
    PairedOversampler paired (stages, maximumBlock);
    ASSERT_EQ (paired.getLatencyInSamples(), reference.oversampler.getLatencyInSamples());
    ASSERT_EQ (paired.getFactor(), 1 << stages);

    juce::Random random (7);
    const bool externalKeyInBlock[] = { false, false, true, true, false, false, false, true, false, false };
    std::array<std::vector<double>, 4> native;
    for (auto& channel : native)
        channel.resize (maximumBlock);
    std::array<std::vector<double>, 4> down;
    for (auto& channel : down)
        channel.resize (maximumBlock);

    for (int block = 0; block < 40; ++block)
    {
        const int n = 1 + random.nextInt (maximumBlock);
        const bool external = externalKeyInBlock[block % 10];
        // Long quiet stretches let the key's filters forget the external key.
        const double level = block % 10 < 7 ? 0.5 : 1.0e-9;
        for (int i = 0; i < n; ++i)
        {
            native[0][static_cast<size_t> (i)] = level * (2.0 * random.nextDouble() - 1.0);
            native[1][static_cast<size_t> (i)] = level * (2.0 * random.nextDouble() - 1.0);
            native[2][static_cast<size_t> (i)] =
                external ? 2.0 * random.nextDouble() - 1.0 : native[0][static_cast<size_t> (i)];
            native[3][static_cast<size_t> (i)] =
                external ? 2.0 * random.nextDouble() - 1.0 : native[1][static_cast<size_t> (i)];
        }

        for (int c = 0; c < 4; ++c)
            reference.buffer.copyFrom (c, 0, native[static_cast<size_t> (c)].data(), n);
        juce::dsp::AudioBlock<double> nativeBlock (reference.buffer.getArrayOfWritePointers(), 4,
                                                   static_cast<size_t> (n));
        auto internal = reference.oversampler.processSamplesUp (nativeBlock);
        paired.processUp (native[0].data(), native[1].data(), external ? native[2].data() : nullptr,
                          external ? native[3].data() : nullptr, n);

        const int internalLength = n * paired.getFactor();
        ASSERT_EQ (static_cast<int> (internal.getNumSamples()), internalLength);
        auto* programme = paired.programme();
        const auto* key = paired.keyInput();
        auto* removed = paired.key();
        for (int j = 0; j < internalLength; ++j)
        {
            const auto sj = static_cast<size_t> (j);
            const double expected[] = { internal.getSample (0, j), internal.getSample (1, j), internal.getSample (2, j),
                                        internal.getSample (3, j) };
            const double actual[] = { programme[sj].left, programme[sj].right, key[sj].left, key[sj].right };
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE (sameBits (actual[c], expected[c]))
                    << "up, block " << block << " channel " << c << " sample " << j << ": " << actual[c] << " vs "
                    << expected[c];

            const double wetL = std::tanh (2.0 * expected[0]) * (0.5 + 0.25 * expected[2]);
            const double wetR = std::tanh (2.0 * expected[1]) * (0.5 + 0.25 * expected[3]);
            const double removedL = expected[0] - wetL;
            const double removedR = expected[1] - wetR;
            internal.setSample (0, j, wetL);
            internal.setSample (1, j, wetR);
            internal.setSample (2, j, removedL);
            internal.setSample (3, j, removedR);
            programme[sj] = { wetL, wetR };
            removed[sj] = { removedL, removedR };
        }

        reference.oversampler.processSamplesDown (nativeBlock);
        processDownInto (paired, down, n);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (down[static_cast<size_t> (c)][static_cast<size_t> (i)],
                                       reference.buffer.getSample (c, i)))
                    << "down, block " << block << " channel " << c << " sample " << i;
    }

    // After a reset both start from silence again.
    reference.oversampler.reset();
    paired.reset();
    for (int c = 0; c < 2; ++c)
        reference.buffer.copyFrom (c, 0, native[static_cast<size_t> (c)].data(), 8);
    for (int c = 2; c < 4; ++c)
        reference.buffer.copyFrom (c, 0, native[static_cast<size_t> (c - 2)].data(), 8);
    juce::dsp::AudioBlock<double> nativeBlock (reference.buffer.getArrayOfWritePointers(), 4, 8);
    const auto internal = reference.oversampler.processSamplesUp (nativeBlock);
    paired.processUp (native[0].data(), native[1].data(), nullptr, nullptr, 8);
    for (int j = 0; j < 8 * paired.getFactor(); ++j)
        ASSERT_TRUE (sameBits (paired.keyInput()[j].left, internal.getSample (2, j))) << "after reset, sample " << j;
}

// After a loud external key and a quiet stretch, every filter state has been snapped to zero, on
// every processor: the oversampler then answers a block exactly as a fresh one does on both ways, the
// key's own filters included. Through the stretch the key is either the programme again (its filters
// then follow the programme's once more) or a quiet external key of its own.
void expectRestAfterQuietStretch (bool quietExternalKey)
{
    constexpr int block = 64;
    PairedOversampler used (2, block);
    PairedOversampler fresh (2, block);
    const int internalLength = block * used.getFactor();
    juce::Random random (3);
    std::array<std::vector<double>, 4> native;
    const auto fill = [&] (double level)
    {
        for (auto& channel : native)
        {
            channel.resize (block);
            for (auto& sample : channel)
                sample = level * (2.0 * random.nextDouble() - 1.0);
        }
    };
    const auto processUp = [&] (PairedOversampler& oversampler, bool externalKey)
    {
        oversampler.processUp (native[0].data(), native[1].data(), externalKey ? native[2].data() : nullptr,
                               externalKey ? native[3].data() : nullptr, block);
    };
    std::array<std::vector<double>, 4> down;
    for (auto& channel : down)
        channel.resize (block);

    fill (0.5);
    processUp (used, true);
    processDownInto (used, down, block);
    // A quiet programme and key on the way up, silence on the way down.
    for (int n = 0; n < 20; ++n)
    {
        fill (1.0e-9);
        processUp (used, quietExternalKey);
        std::fill (used.programme(), used.programme() + internalLength, PairedOversampler::Frame {});
        std::fill (used.key(), used.key() + internalLength, PairedOversampler::Frame {});
        processDownInto (used, down, block);
    }
    if (! quietExternalKey)
    {
        EXPECT_EQ (used.keyInput(), used.programme()) << "the key's filters still hold the external key";
    }

    // A loud block with a loud external key, into both.
    fill (0.5);
    struct Answer
    {
        std::vector<PairedOversampler::Frame> programme, key;
        std::array<std::vector<double>, 4> down;
    };
    Answer answers[2];
    PairedOversampler* const oversamplers[2] = { &used, &fresh };
    for (int o = 0; o < 2; ++o)
    {
        auto& oversampler = *oversamplers[o];
        auto& answer = answers[o];
        processUp (oversampler, true);
        answer.programme.assign (oversampler.programme(), oversampler.programme() + internalLength);
        answer.key.assign (oversampler.key(), oversampler.key() + internalLength);
        for (int j = 0; j < internalLength; ++j)
            oversampler.key()[j] = { 0.25 * oversampler.programme()[j].left, 0.0 };
        processDownInto (oversampler, down, block);
        answer.down = down;
    }
    const auto& [usedAnswer, freshAnswer] = answers;
    for (int j = 0; j < internalLength; ++j)
    {
        const auto sj = static_cast<size_t> (j);
        ASSERT_TRUE (sameBits (usedAnswer.programme[sj].left, freshAnswer.programme[sj].left) &&
                     sameBits (usedAnswer.programme[sj].right, freshAnswer.programme[sj].right))
            << "up, programme, sample " << j;
        ASSERT_TRUE (sameBits (usedAnswer.key[sj].left, freshAnswer.key[sj].left) &&
                     sameBits (usedAnswer.key[sj].right, freshAnswer.key[sj].right))
            << "up, key, sample " << j;
    }
    for (size_t c = 0; c < down.size(); ++c)
        for (size_t i = 0; i < block; ++i)
            ASSERT_TRUE (sameBits (usedAnswer.down[c][i], freshAnswer.down[c][i]))
                << "down, channel " << c << " sample " << i;
}

TEST (PairedOversampler, QuietStretchBringsEveryFilterToRest)
{
    for (const bool quietExternalKey : { false, true })
    {
        SCOPED_TRACE (quietExternalKey ? "a quiet external key" : "the key is the programme");
        expectRestAfterQuietStretch (quietExternalKey);
    }
}

TEST (PairedOversampler, TwoTimesMatchesTheLibraryBitForBit)
{
    compareWithLibrary (1);
}

TEST (PairedOversampler, FourTimesMatchesTheLibraryBitForBit)
{
    compareWithLibrary (2);
}
} // namespace
