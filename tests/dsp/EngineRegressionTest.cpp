/*
 * Runs a fixed list of scenarios through the whole engine and compares the results with a
 * compiled-in reference table. makeScenarios builds each scenario from a generated test signal,
 * starting Settings and timed Changes. run feeds it block by block, applying due changes and then
 * every setter before each block. It folds per-block meter values and every output sample into one
 * hash and keeps 64 sampled stereo positions. The parameterised test checks a scenario against the
 * Reference of the same name; CoversEveryScenario can rewrite that table, and an environment
 * directory enables whole-output comparison.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Guards the engine's output against unintended change: every scenario runs the whole engine and
// compares a bit-exact hash of everything it produced with the last accepted engine, and sampled
// output values within 1e-9 with the engine before its refactorings. Run with
// TARNWICK_RECORD_ENGINE_REFERENCE set to write a fresh table to the test output directory.
namespace
{
// The starting state a scenario copies and then edits; each field feeds exactly one setter in
// applySettings, and the defaults leave the match on with the curve at 0.5.
struct Settings
{
    double scHPF = 0.0;
    double style = 0.0;
    double curvo = 0.5;
    double presence = 0.0;
    double makeup = 0.0;
    double inputTrimDb = 0.0;
    double outputTrimDb = 0.0;
    bool lookAhead = false;
    double mix = 1.0;
    double grooveHold = 0.0;
    double thresholdMode = 0.0;
    bool listen = false;
    bool match = true;
    double lowFocus = 0.0;
    bool autoInput = false;
    double externalTrimDb = 0.0;
    int slot = 0;
    double bpm = 120.0;
    bool bypass = false;
};

// The processor's once-per-block order.
void applySettings (TarnwickDSP& engine, const Settings& s)
{
    // Every setter runs before every block whether or not its value changed, so a block's settings
    // are the whole struct at that moment.
    engine.setScHPF (s.scHPF);
    engine.setStyle (s.style);
    engine.setCurvoEQ (s.curvo);
    engine.setPresence (s.presence);
    engine.setMakeup (s.makeup);
    engine.setInputTrim (s.inputTrimDb);
    engine.setOutputTrim (s.outputTrimDb);
    engine.setLookAhead (s.lookAhead);
    engine.setMix (s.mix);
    engine.setGrooveHold (s.grooveHold);
    engine.setThresholdMode (s.thresholdMode);
    engine.setListen (s.listen);
    engine.setAuditionMatch (s.match);
    engine.setLowFocus (s.lowFocus);
    engine.setAutoInput (s.autoInput);
    engine.setExternalTrim (s.externalTrimDb);
    engine.setActiveSlot (s.slot);
    engine.setHostTempo (s.bpm);
    engine.setBypassed (s.bypass);
}

enum class Source
{
    noise,
    drums
};

// A timed edit of the running Settings. run applies it at the first block whose start time is at
// or past atSeconds and stops at the first change not yet due, so changes must be listed in time
// order.
struct Change
{
    double atSeconds;
    std::function<void (Settings&)> apply;
};

// externalKey passes the generated key buffers and the external flag to the engine; floatIO runs
// the float instantiation of processBlockTyped instead of the double one.
struct Scenario
{
    std::string name;
    double rate = 44100.0;
    Source source = Source::drums;
    Settings start;
    std::vector<Change> changes;
    bool externalKey = false;
    bool floatIO = false;
    int blockSize = 256;
    double seconds = 3.0;
};

constexpr double twoPi = 6.283185307179586476925;

// A deterministic generator independent of any library's random source.
struct Xorshift
{
    std::uint64_t state;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits of the state, times 2/2^53, fall in [0, 2); subtracting 1 gives a value
        // in [-1, 1).
        return static_cast<double> (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

struct Stereo
{
    std::vector<double> left, right;
};

// Modulated noise with a silent gap, so attack, release and the silence paths all run.
Stereo makeNoise (double rate, int length, std::uint64_t seed)
{
    Stereo s { std::vector<double> (static_cast<size_t> (length)), std::vector<double> (static_cast<size_t> (length)) };
    Xorshift random { seed };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // Silent from 1.7 to 2.0 s; elsewhere the level swings between 0.05 and 0.55 at 1.3 Hz.
        const double level = (t > 1.7 && t < 2.0) ? 0.0 : 0.3 + 0.25 * std::sin (twoPi * 1.3 * t);
        s.left[static_cast<size_t> (i)] = level * random.next();
        // The right channel mixes fresh noise with 0.4 of the left sample before scaling by the
        // level, so the two channels are partly correlated.
        s.right[static_cast<size_t> (i)] = level * (0.6 * random.next() + 0.4 * s.left[static_cast<size_t> (i)]);
    }
    return s;
}

// Kick on every beat, snare on two and four, hats on eighths, at 120 BPM.
Stereo makeDrums (double rate, int length, std::uint64_t seed)
{
    Stereo s { std::vector<double> (static_cast<size_t> (length)), std::vector<double> (static_cast<size_t> (length)) };
    Xorshift random { seed };
    double previousNoise = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // At 120 BPM a beat lasts 0.5 s and an eighth 0.25 s; beat counts 0 to 3 through each bar,
        // so the snare falls on beats 1 and 3 of that zero-based count.
        const double beatTime = std::fmod (t, 0.5);
        const int beat = static_cast<int> (t / 0.5) % 4;
        const double eighthTime = std::fmod (t, 0.25);
        const double noise = random.next();

        // The phase integrates a frequency of 45 + 75*exp(-t/0.04) Hz, so each kick starts at 120
        // Hz and falls toward 45 Hz with a 40 ms time constant.
        const double kickPhase = twoPi * (45.0 * beatTime + 75.0 * 0.04 * (1.0 - std::exp (-beatTime / 0.04)));
        const double kick = 0.9 * std::exp (-beatTime / 0.15) * std::sin (kickPhase);
        const double snareEnv = (beat == 1 || beat == 3) ? std::exp (-beatTime / 0.08) : 0.0;
        const double snare = snareEnv * (0.45 * noise + 0.25 * std::sin (twoPi * 185.0 * beatTime));
        // The hat uses the first difference of the noise, tilting it toward high frequencies, with
        // a 20 ms decay restarted every eighth.
        const double hat = 0.2 * std::exp (-eighthTime / 0.02) * (noise - previousNoise);
        previousNoise = noise;

        s.left[static_cast<size_t> (i)] = kick + snare + 1.1 * hat;
        s.right[static_cast<size_t> (i)] = 0.85 * kick + 1.15 * snare + 0.8 * hat;
    }
    return s;
}

// Folds the double's eight bytes, lowest first, into the hash: xor in a byte, then multiply. It
// works on the bit pattern, so 0.0 and -0.0, or two NaNs with different bits, hash differently.
std::uint64_t fnv1a (std::uint64_t hash, double value)
{
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    for (int byte = 0; byte < 8; ++byte)
    {
        hash ^= (bits >> (8 * byte)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Each sampled position contributes a left and a right value, hence the 2 * sampledPositions
// values in Reference.
constexpr int sampledPositions = 64;

struct Result
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<double> sampled; // left and right at each sampled position
    std::vector<double> all;     // every output sample, left and right interleaved
};

// Spread over the run with a stride that does not line up with blocks or beats.
std::vector<int> sampledIndices (int length)
{
    std::vector<int> indices;
    const int stride = length / sampledPositions;
    for (int k = 0; k < sampledPositions; ++k)
        indices.push_back (k * stride + (k * 7919) % stride);
    return indices;
}

template <typename T>
Result run (const Scenario& scenario)
{
    // Length is truncated to whole samples; the key is always generated with its own seed, even
    // when the scenario never passes it.
    const int length = static_cast<int> (scenario.seconds * scenario.rate);
    const auto main = scenario.source == Source::noise ? makeNoise (scenario.rate, length, 11)
                                                       : makeDrums (scenario.rate, length, 23);
    const auto key = makeDrums (scenario.rate, length, 37);
    // For floatIO the inputs themselves are rounded to float, so the engine's input and output are
    // both in that type.
    auto toT = [] (const std::vector<double>& v) { return std::vector<T> (v.begin(), v.end()); };
    const auto inL = toT (main.left), inR = toT (main.right), keyL = toT (key.left), keyR = toT (key.right);
    std::vector<T> outL (static_cast<size_t> (length)), outR (static_cast<size_t> (length));

    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (scenario.rate, scenario.blockSize, false);
    Settings settings = scenario.start;
    size_t nextChange = 0;

    Result result;
    for (int start = 0; start < length; start += scenario.blockSize)
    {
        const double now = start / scenario.rate;
        // Changes land only on block starts: at 44100 Hz with 256-sample blocks, a change at 1.0 s
        // takes effect at sample 44288, the start of block 173. Applying changes before
        // applySettings lets a change reach the engine in the block where it falls due.
        for (; nextChange < scenario.changes.size() && scenario.changes[nextChange].atSeconds <= now; ++nextChange)
            scenario.changes[nextChange].apply (settings);
        applySettings (*engine, settings);

        // Every block is full except possibly the last, which takes whatever remains.
        const int n = std::min (scenario.blockSize, length - start);
        const auto at = static_cast<size_t> (start);
        // Without externalKey both key pointers are null and the external flag is false.
        engine->processBlockTyped<T> (inL.data() + at, inR.data() + at,
                                      scenario.externalKey ? keyL.data() + at : nullptr,
                                      scenario.externalKey ? keyR.data() + at : nullptr, outL.data() + at,
                                      outR.data() + at, n, scenario.externalKey);
        // After every block three meter values join the hash, so changes in the engine's state
        // between blocks show up even when the audio does not change.
        for (const double value : { engine->operatingPointLatch.latchedGainReductionDb, engine->levelMatch.matchGainDb,
                                    engine->autoInputGain.autoGainDb })
            result.hash = fnv1a (result.hash, value);
    }

    // Outputs are hashed once, after all blocks, left then right for each sample, in the same
    // order as they are kept in all.
    for (size_t i = 0; i < outL.size(); ++i)
        for (const double value : { static_cast<double> (outL[i]), static_cast<double> (outR[i]) })
        {
            result.hash = fnv1a (result.hash, value);
            result.all.push_back (value);
        }
    for (const int index : sampledIndices (length))
    {
        result.sampled.push_back (static_cast<double> (outL[static_cast<size_t> (index)]));
        result.sampled.push_back (static_cast<double> (outR[static_cast<size_t> (index)]));
    }
    return result;
}

Change at (double seconds, std::function<void (Settings&)> apply)
{
    return { seconds, std::move (apply) };
}

// Every type and threshold mode at every rate, with the remaining settings walked through their
// values so each combination meets a different filter, curve, presence, low focus and drive.
void addTypeGrid (std::vector<Scenario>& scenarios)
{
    const double rates[] = { 44100.0, 96000.0, 192000.0 };
    const double filters[] = { 0.0, 1.0, 2.0, 3.0 };
    const double curves[] = { 0.0, 0.5, 1.0 };
    int index = 0;
    for (const double rate : rates)
        for (int type = 0; type < 3; ++type)
            for (int mode = 0; mode < 2; ++mode, ++index)
            {
                Scenario s;
                s.name = "Type" + std::to_string (type + 1) + (mode == 0 ? "Gentle" : "Push") + "At" +
                         std::to_string (static_cast<int> (rate));
                s.rate = rate;
                s.source = index % 2 == 0 ? Source::drums : Source::noise;
                s.start.style = type;
                s.start.thresholdMode = mode;
                s.start.scHPF = filters[index % 4];
                // An external key is fed exactly when the filter setting is 3.
                s.externalKey = s.start.scHPF == 3.0;
                s.start.curvo = curves[index % 3];
                s.start.presence = static_cast<double> (index % 4);
                s.start.lowFocus = static_cast<double> ((index / 2) % 3);
                s.start.makeup = (index % 5) * 2.0;
                s.start.grooveHold = index % 3 == 1 ? 6.0 : 0.0;
                s.start.lookAhead = index % 4 == 2;
                s.seconds = 2.5;
                // Each change mirrors a value around its range, so every start value moves: curve
                // 0 goes to 1, and makeup 6 goes to 4.
                s.changes.push_back (at (1.2, [] (Settings& x) { x.curvo = 1.0 - x.curvo; }));
                s.changes.push_back (at (1.9, [] (Settings& x) { x.makeup = 10.0 - x.makeup; }));
                scenarios.push_back (std::move (s));
            }
}

std::vector<Scenario> makeScenarios()
{
    std::vector<Scenario> scenarios;
    addTypeGrid (scenarios);

    // add returns a reference to the scenario just pushed so a caller can set one more field on
    // it. That reference is used at once, because the next push_back may move the vector's
    // storage.
    auto add = [&](std::string name, double rate, Source source, Settings start, std::vector<Change> changes) -> auto&
    {
        Scenario s;
        s.name = std::move (name);
        s.rate = rate;
        s.source = source;
        s.start = start;
        s.changes = std::move (changes);
        scenarios.push_back (std::move (s));
        return scenarios.back();
    };

    // ext is edited cumulatively: each later scenario inherits every field set for the earlier
    // ones, so the 96k and 192k external-key runs both use style 1 and push mode.
    Settings ext;
    ext.scHPF = 3.0;
    ext.externalTrimDb = 3.0;
    add ("ExternalKeyTrimMoves", 44100.0, Source::noise, ext,
         { at (1.0, [] (Settings& x) { x.externalTrimDb = -4.0; }), at (2.0, [] (Settings& x) { x.style = 2.0; }) })
        .externalKey = true;
    ext.style = 1.0;
    ext.thresholdMode = 1.0;
    add ("ExternalKeyPushAt96k", 96000.0, Source::noise, ext, { at (1.5, [] (Settings& x) { x.scHPF = 1.0; }) })
        .externalKey = true;
    add ("ExternalKeyAt192k", 192000.0, Source::drums, ext, { at (1.5, [] (Settings& x) { x.style = 0.0; }) })
        .externalKey = true;
    // Same EXT setting, but externalKey stays false, so the engine runs with EXT selected and null
    // key pointers.
    add ("ExternalKeyWithoutKeyBuffers", 44100.0, Source::drums, ext, {});
    // The key calibration only acts through the automatic input gain.
    ext.autoInput = true;
    for (const int type : { 0, 1, 2 })
    {
        ext.style = type;
        // Type 2 runs at 96 kHz and the others at 44.1 kHz; the four-second length is set on the
        // scenario just added, after add has returned.
        add ("ExternalKeyAutoInputType" + std::to_string (type + 1), type == 1 ? 96000.0 : 44100.0, Source::noise, ext,
             { at (2.0, [] (Settings& x) { x.externalTrimDb = -2.0; }),
               at (3.0, [] (Settings& x) { x.thresholdMode = 1.0 - x.thresholdMode; }) })
            .externalKey = true;
        scenarios.back().seconds = 4.0;
    }
    ext.autoInput = false;

    Settings drive;
    drive.makeup = 8.0;
    drive.grooveHold = 9.0;
    add ("DriveAndGrooveHold", 44100.0, Source::drums, drive,
         { at (1.0, [] (Settings& x) { x.grooveHold = 0.0; }), at (1.6, [] (Settings& x) { x.grooveHold = 4.0; }),
           at (2.2, [] (Settings& x) { x.style = 1.0; }) });
    // drive keeps style 2 from here on, so FloatInOut below also runs with style 2, makeup 8 and
    // groove hold 9.
    drive.style = 2.0;
    add ("GrooveHoldTempoChange", 96000.0, Source::drums, drive,
         { at (1.0, [] (Settings& x) { x.bpm = 174.0; }), at (2.0, [] (Settings& x) { x.bpm = 72.0; }) });

    Settings tone;
    tone.curvo = 0.0;
    tone.presence = 1.0;
    tone.lowFocus = 2.0;
    add ("CurvePresenceLowFocus", 44100.0, Source::noise, tone,
         { at (0.8, [] (Settings& x) { x.presence = 3.0; }), at (1.4, [] (Settings& x) { x.curvo = 0.5; }),
           at (1.9, [] (Settings& x) { x.lowFocus = 0.0; }), at (2.4, [] (Settings& x) { x.presence = 0.0; }) });
    // OddBlockSize below reuses tone as edited here: curve 1, presence 1, low focus 1.
    tone.curvo = 1.0;
    tone.lowFocus = 1.0;
    add ("CurveFullAt192k", 192000.0, Source::drums, tone, { at (1.5, [] (Settings& x) { x.presence = 2.0; }) });

    Settings mixListen;
    mixListen.mix = 0.4;
    mixListen.listen = true;
    add ("MixAndListen", 44100.0, Source::drums, mixListen,
         { at (1.0, [] (Settings& x) { x.listen = false; }), at (2.0, [] (Settings& x) { x.mix = 0.0; }),
           at (2.5, [] (Settings& x) { x.listen = true; }) });

    // The second bypass comes 20 ms after the release. At 96 kHz with 256-sample blocks the two
    // changes land at samples 124928 and 126720, leaving seven blocks unbypassed.
    add ("BypassToggles", 96000.0, Source::noise, {},
         { at (0.7, [] (Settings& x) { x.bypass = true; }), at (1.3, [] (Settings& x) { x.bypass = false; }),
           at (1.32, [] (Settings& x) { x.bypass = true; }), at (2.1, [] (Settings& x) { x.bypass = false; }) });
    Settings bypassed;
    bypassed.bypass = true;
    add ("BypassedThroughout", 44100.0, Source::drums, bypassed, {});

    add ("LookAheadToggles", 44100.0, Source::drums, {},
         { at (0.9, [] (Settings& x) { x.lookAhead = true; }), at (2.0, [] (Settings& x) { x.lookAhead = false; }) });

    Settings autoInput;
    autoInput.autoInput = true;
    autoInput.inputTrimDb = -9.0;
    add ("AutoInputOnThenOff", 44100.0, Source::noise, autoInput,
         { at (2.0, [] (Settings& x) { x.autoInput = false; }) })
        .seconds = 3.5;
    autoInput.style = 2.0;
    autoInput.autoInput = false;
    add ("AutoInputSwitchedOnAt96k", 96000.0, Source::drums, autoInput,
         { at (1.0, [] (Settings& x) { x.autoInput = true; }), at (2.0, [] (Settings& x) { x.style = 1.0; }) });

    Settings match;
    match.match = false;
    match.outputTrimDb = -6.0;
    add ("MatchOffThenOn", 44100.0, Source::drums, match,
         { at (1.5, [] (Settings& x) { x.match = true; }), at (2.2, [] (Settings& x) { x.slot = 2; }) });
    add ("MatchOnThenOffAt192k", 192000.0, Source::noise, {},
         { at (1.5, [] (Settings& x) { x.match = false; }), at (2.0, [] (Settings& x) { x.inputTrimDb = 6.0; }) });

    add ("TypeSwitches", 44100.0, Source::noise, {},
         { at (0.8, [] (Settings& x) { x.style = 1.0; }), at (1.6, [] (Settings& x) { x.style = 2.0; }),
           at (2.0, [] (Settings& x) { x.thresholdMode = 1.0; }) });

    // Drive settings with float input and output; allowedDeviation widens the bound for this
    // scenario.
    add ("FloatInOut", 96000.0, Source::drums, drive, { at (1.0, [] (Settings& x) { x.mix = 0.7; }) }).floatIO = true;
    // 3 s at 44100 Hz is 132300 samples, which is 3575 blocks of 37 plus a final block of 25.
    add ("OddBlockSize", 44100.0, Source::noise, tone, { at (1.1, [] (Settings& x) { x.style = 1.0; }) }).blockSize =
        37;
    return scenarios;
}

const std::vector<Scenario>& scenarios()
{
    // Built once, on first use. The instantiation below calls this while registering tests, and
    // each scenario's name becomes its test name, so the names must be unique.
    static const auto all = makeScenarios();
    return all;
}

struct Reference
{
    const char* name;
    std::uint64_t hash;
    double sampled[2 * sampledPositions];
};

#include "EngineRegressionReference.inc"

// Linear search by name; nullptr means the table has no entry for that scenario.
const Reference* findReference (const std::string& name)
{
    for (const auto& reference : engineReferences)
        if (name == reference.name)
            return &reference;
    return nullptr;
}

// "hashes" keeps the recorded sampled values, so they still hold the engine as it was before an
// accepted change of the last bits; anything else records both from the current engine.
void record (const std::vector<Scenario>& all, bool hashesOnly)
{
    const auto path = std::string (TARNWICK_TEST_OUTPUT_DIR) + "/EngineRegressionReference.inc";
    auto* file = std::fopen (path.c_str(), "w");
    ASSERT_NE (file, nullptr);
    std::fprintf (file, "// Recorded by EngineRegressionTest.\n");
    std::fprintf (file, "const Reference engineReferences[] = {\n");
    for (const auto& scenario : all)
    {
        auto result = scenario.floatIO ? run<float> (scenario) : run<double> (scenario);
        // In hashes mode a scenario already in the table keeps its sampled values; a new scenario,
        // or any other mode, takes the values just produced.
        if (const auto* kept = findReference (scenario.name); hashesOnly && kept != nullptr)
            result.sampled.assign (std::begin (kept->sampled), std::end (kept->sampled));
        std::fprintf (file, "    { \"%s\", 0x%016llxull, {", scenario.name.c_str(),
                      static_cast<unsigned long long> (result.hash));
        for (size_t i = 0; i < result.sampled.size(); ++i)
            std::fprintf (file, "%s%a", i == 0 ? "\n        " : i % 4 == 0 ? ",\n        " : ", ", result.sampled[i]);
        std::fprintf (file, " } },\n");
    }
    std::fprintf (file, "};\n");
    std::fclose (file);
}

// Recorded on x86-64; 64-bit ARM Linux, where the cross build runs, gives the same bits.
#if defined(__x86_64__) || defined(_M_X64) || (defined(__aarch64__) && defined(__linux__))
constexpr bool outputIsBitIdenticalToTheRecording = true;
#else
constexpr bool outputIsBitIdenticalToTheRecording = false;
#endif

class EngineRegression : public ::testing::TestWithParam<size_t>
{
};

// 1e-9 on the engine's double output, on every processor; float output may also round to the
// neighbouring float.
double allowedDeviation (const Scenario& scenario, double reference)
{
    // For float output the bound grows with the reference: at 0.5 it is 1e-9 + 6e-8.
    return 1.0e-9 + (scenario.floatIO ? std::abs (reference) * 1.2e-7 : 0.0);
}

TEST_P (EngineRegression, OutputMatchesTheRecordedEngine)
{
    const auto& scenario = scenarios()[GetParam()];
    const auto* reference = findReference (scenario.name);
    ASSERT_NE (reference, nullptr) << "no reference for " << scenario.name;

    const auto result = scenario.floatIO ? run<float> (scenario) : run<double> (scenario);
    for (size_t i = 0; i < result.sampled.size(); ++i)
        EXPECT_NEAR (result.sampled[i], reference->sampled[i], allowedDeviation (scenario, reference->sampled[i]))
            << scenario.name << " sampled value " << i / 2 << (i % 2 == 0 ? " left" : " right");
    // The hashes hold the recorded bits; where other bits are allowed, the sampled values (and a
    // full recording, below) stand guard within the bound above.
    if (outputIsBitIdenticalToTheRecording)
    {
        EXPECT_EQ (result.hash, reference->hash) << scenario.name << ": output is not bit-identical";
    }

    // With a directory of full recordings (written by the first run that finds none), every sample
    // is compared, not only the sampled ones.
    if (const auto* directory = std::getenv ("TARNWICK_ENGINE_FULL_OUTPUT_DIR"))
    {
        const auto path = std::string (directory) + "/" + scenario.name + ".f64";
        if (auto* existing = std::fopen (path.c_str(), "rb"))
        {
            std::vector<double> recorded (result.all.size());
            const auto read = std::fread (recorded.data(), sizeof (double), recorded.size(), existing);
            std::fclose (existing);
            ASSERT_EQ (read, recorded.size()) << path;
            double worst = 0.0;
            int outside = 0;
            for (size_t i = 0; i < recorded.size(); ++i)
            {
                const double deviation = std::abs (result.all[i] - recorded[i]);
                // Counts every sample outside the bound and tracks the worst deviation, which is
                // printed whether or not the test passes.
                outside += deviation > allowedDeviation (scenario, recorded[i]) ? 1 : 0;
                worst = std::max (worst, deviation);
            }
            EXPECT_EQ (outside, 0) << scenario.name << ": samples outside the allowed deviation";
            std::printf ("%s: largest deviation from the full recording %.3g\n", scenario.name.c_str(), worst);
        }
        else if (auto* created = std::fopen (path.c_str(), "wb"))
        {
            std::fwrite (result.all.data(), sizeof (double), result.all.size(), created);
            std::fclose (created);
        }
    }
}

// One test per scenario, indexed from 0 to size - 1 and named after the scenario.
INSTANTIATE_TEST_SUITE_P (Scenarios, EngineRegression, ::testing::Range<size_t> (0, scenarios().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return scenarios()[info.param].name; });

TEST (EngineRegressionReference, CoversEveryScenario)
{
    // Any value of the variable records; only "hashes" keeps existing sampled values. Recording
    // writes a new file and leaves unchanged the table this run compares against.
    if (const auto* mode = std::getenv ("TARNWICK_RECORD_ENGINE_REFERENCE"))
        record (scenarios(), std::string (mode) == "hashes");
    for (const auto& scenario : scenarios())
        EXPECT_NE (findReference (scenario.name), nullptr) << scenario.name;
}
} // namespace
