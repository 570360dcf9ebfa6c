/*
 * Holds the factory sounds as one constant table and searches it. Each row joins a name, a
 * category, a tag string and a description to a full parameter set, which sound() builds from
 * positional columns while compiling, so nothing has to be initialised at run time.
 * filterPresets() walks the table in order and returns the indices of the rows that pass its
 * category, tag and text tests; those indices are meant for the array that getFactoryPresets()
 * returns. Reordering rows therefore changes what an index refers to, while the number inside a
 * name is plain text and does not follow.
 */
#include "dsp/state/factory_presets.h"

namespace brunmoor::dsp {

namespace {

// Routings for the first column of sound(). They are copied from the shared constants instead of
// written as numbers, so the table follows if those values change. Every kPure row sets shimmer
// and feedback to 0, but still has to fill the decay column.
constexpr int kPure = kRoutingPureCircuit;
constexpr int kSpring = kRoutingSpring;
constexpr int kPlate = kRoutingPlate;
// Drive circuits for the second column of sound(). Routing and circuit are both int, so swapping
// the two compiles without complaint and only the sound shows it.
constexpr int kPent = kCircuitPentode;
constexpr int kTri = kCircuitTriode;
constexpr int kDiode = kCircuitDiodeBridge;

// Categories for the second field of a row. filterPresets() compares the enum's integer value with
// its category argument, so renumbering the enum changes which rows a caller's number selects. The
// grouping of rows by category further down is for the reader only; the filter looks at this field
// and not at the position, which is why the showcase rows can mix categories.
constexpr PresetCategory kVox = PresetCategory::Vocals;
constexpr PresetCategory kDrums = PresetCategory::DrumsPerc;
constexpr PresetCategory kSynth = PresetCategory::SynthsKeys;
constexpr PresetCategory kGtr = PresetCategory::GuitarsStrings;
constexpr PresetCategory kCine = PresetCategory::CinematicFx;
constexpr PresetCategory kBus = PresetCategory::MixBusIron;

// Modulation targets and LFO shapes, short for the table.
constexpr int tCut = 0, tDrive = 1, tShim = 2, tFb = 3, tMorph = 4, tMix = 5;
// These are literal numbers, unlike the routings and circuits above, so they have to agree with
// the meaning the reader of lfoShape gives them. Changing one here changes every row that uses the
// name.
constexpr int sSin = 0, sTri = 1, sSaw = 2, sSnh = 3, sDrift = 4;
// Names for the zeroLatency column, which would otherwise be a bare true or false among some
// twenty values. kLive stores true in zeroLatencyLiveMode and kHq stores false.
constexpr bool kLive = true, kHq = false;

// One factory sound. Level match stays on and pre-delay, width, freeze, tail
// brightness and trim stay at their neutral values in every row, so a preset
// never carries a surprise in the controls the user sets per mix.
constexpr BrunmoorParams sound(int topology, int circuit, double driveDb, double iron,
                               double shimmer, double decayS, double cutoffHz, double resonance,
                               double morph, double feedback, double lowCutHz, double mix,
                               bool zeroLatency, double attackMs, double releaseMs,
                               double envDepth, int envTarget, double lfoHz, int lfoShape,
                               double lfoDepth, int lfoTarget) {
    // Starts from the defaults of BrunmoorParams, so a field that is not assigned below keeps its
    // default in every preset. A parameter added later needs a line here if the factory sounds
    // should pin its value.
    BrunmoorParams p;
    // The arguments are matched by position alone, and int, bool and double convert into each
    // other, so a value in the wrong column can still compile. Row 01, for example, reads kPlate,
    // kPent, 7.5, 0.48, 22, 3.2, 5800: routing, circuit, 7.5 dB of drive, iron 0.48, shimmer 22, a
    // decay of 3.2 s and a cutoff of 5800 Hz.
    p.topology = topology;
    p.driveCircuit = circuit;
    // Stored in decibels, not as a linear gain. The rows run from 3.5 dB for the gentlest sounds
    // to 23 dB in row 59.
    p.tubeDriveDb = driveDb;
    // Not a fraction that ends at 1: the rows run from 0.35 in row 47 to 1.22 in row 25, so code
    // that handles this value must leave room above 1.
    p.ironSaturation = iron;
    // The shimmer column lands in nonLinearTension. Its scale differs from the neighbouring
    // amounts: the rows use 0 to 120, with 120 in row 63, so a value such as 0.5 here would be
    // close to none.
    p.nonLinearTension = shimmer;
    // Seconds, not milliseconds as in the attack and release columns. The rows span 0.55 s in row
    // 24 to 9.6 s in row 42.
    p.decaySeconds = decayS;
    // In Hz, from 680 to 20000 across the rows. What the number means to the ear depends on the
    // morph column: with a low-pass morph 20000 leaves the signal almost open, while with a
    // high-pass morph the cutoff is the lower edge of what remains. Change the two together.
    p.filterCutoffHz = cutoffHz;
    // Runs from 0.04 in row 64 to 1.04 in row 59, so 1 is not the upper end here either. Row 04,
    // described as self-oscillating, uses 0.98.
    p.filterResonance = resonance;
    // The rows show the direction of the scale: 28 and 32, described as low-passed, use 0; 16 and
    // 62, described as band-passed, use 0.5; 29 and 58, described as high-passed, use 0.78 and
    // 0.82. Values between these blend neighbouring responses.
    p.filterMorph = morph;
    // A factor where 1 stands for 100 percent. Rows 04 and 59 go past it on purpose, with 1.15 and
    // 1.35, and the description of row 59 quotes its value as 135%. Limiting this to 1 would
    // change both sounds and make that text wrong.
    p.feedbackAmount = feedback;
    // In Hz, between 20 and 280 in the rows. It is a separate value from the filter cutoff above,
    // so a row can trim the lows while its main filter stays a low-pass.
    p.lowCutHz = lowCutHz;
    // A fraction from dry to wet, not a percentage: row 65 advertises 8% and stores 0.08. At 1
    // none of the dry signal is left, which suits pure-circuit rows used as an insert, while lower
    // values make the parallel blends, such as 0.32 in row 25.
    p.dryWetMix = mix;
    p.autoGainEnabled = true;
    // Part of the sound, so loading a preset can switch the latency mode. Descriptions and the
    // Live-0Lat tags are plain text and are not derived from this flag; when changing it in a row,
    // adjust the words too.
    p.zeroLatencyLiveMode = zeroLatency;
    // Milliseconds, and fractions matter for the fast rows: 1.2 in row 23 against 140 in row 20,
    // where the slow attack is what makes the swell.
    p.envAttackMs = attackMs;
    // Also in milliseconds, from 80 in row 23 to 1100 in row 42. The release is longer than the
    // attack in every row.
    p.envReleaseMs = releaseMs;
    // Signed: a positive depth raises the target as the input gets louder, a negative one lowers
    // it. Row 10 uses -0.52 on tMix, so singing pulls the wet level down and pauses let it return,
    // whereas row 20 uses 0.6 on the same target to swell the plate with the voice. Losing the
    // sign would turn ducking into swelling.
    p.envDepth = envDepth;
    // An index from the tCut..tMix list. Rows without envelope movement carry depth 0 but still
    // have to name a target, usually tCut, so the target alone does not tell whether the envelope
    // is in use.
    p.envTarget = envTarget;
    // Cycles per second, independent of the song tempo. The slowest row, 42, has 0.12 Hz, about
    // 8.3 s for one cycle; the fastest, 61, has 6 Hz, about 0.17 s.
    p.lfoRateHz = lfoHz;
    // One of the sSin..sDrift numbers. It is an int next to two double columns, so a depth typed
    // in its place would be cut to a whole number: 0.52 would become 0, which is sSin.
    p.lfoShape = lfoShape;
    // No row uses a negative depth here, unlike the envelope. Zero leaves the LFO without effect
    // whatever its rate and shape say; the largest value is 0.55 in row 33, which sweeps the
    // morph.
    p.lfoDepth = lfoDepth;
    // Uses the same numbering as envTarget, and the two may name the same target. Row 41 points
    // both at the cutoff, with an envelope depth of 0.75 and an LFO depth of 0.1, so both
    // movements act on one control.
    p.lfoTarget = lfoTarget;
    // The fields from here on have no column. They are still written out, so a preset does not
    // depend on the defaults of BrunmoorParams for them. To let one vary by row, add a parameter
    // to sound() and a value to every row.
    p.preDelayMs = 0.0;
    p.preDelaySyncDiv = 0;
    // Width is neutral at 1, unlike its neighbours, whose neutral value is zero or false.
    p.stereoWidth = 1.0;
    // Stays off even in row 42, whose description speaks of freezing pads: that row gets its long
    // hold from a decay of 9.6 s and a feedback of 0.88, not from this flag.
    p.magneticFreeze = false;
    p.hfDampingTilt = 0.0;
    // Decibels, so 0 means a gain of one and not silence.
    p.outputTrimDb = 0.0;
    return p;
}

// Columns of sound(): routing, circuit, drive dB, iron, shimmer, decay s,
// cutoff Hz, resonance, morph, feedback, low cut Hz, mix, latency mode,
// attack ms, release ms, env depth, env target, LFO Hz, LFO shape, LFO depth,
// LFO target.
constexpr std::array<FactoryPreset, kFactoryPresetCount> kPresets{{
    // 0..8: the showcase rows ahead of the category groups.
    {"01. 1957 Broadcast Vocal Steel Plate", kVox, "Plate Nickel Silk Lead Warm",
     "Classic 1,024-mode cold-rolled steel plate driven by 1957 broadcast pentode & 78% nickel transformer.",
     sound(kPlate, kPent, 7.5, 0.48, 22, 3.2, 5800, 0.2, 0, 0.15, 230, 0.38, kHq, 14, 240, 0, tCut, 0.45, sSin, 0, tCut)},
    {"02. Pure 1957 Broadcast Pentode & Nickel Bus", kBus, "Pure-Circuit Nickel Silk Mastering",
     "Mode B pure SPICE circuit stage: screen-grid sag pentode into high-permeability nickel core.",
     sound(kPure, kPent, 10.5, 0.65, 0, 2, 20000, 0.06, 0, 0, 20, 1, kHq, 10, 180, 0, tDrive, 0.3, sDrift, 0, tCut)},
    {"03. 1964 Dual-Triode Drip Spring Tank", kGtr, "Spring Drip Triode Vintage Surf",
     "Triode-driven 1964 spring tank with a wet, dripping surf splash that answers every pick attack.",
     sound(kSpring, kTri, 12, 0.7, 30, 1.7, 4200, 0.42, 0.08, 0.3, 120, 0.42, kHq, 6, 220, 0, tCut, 0.45, sSin, 0, tCut)},
    {"04. 1975 Diode-Bridge Chaos Self-Osc Spring", kCine, "Spring Chaos Ferrite Self-Osc Modulated",
     "Shockley 4-diode bridge + Duffing-Chua feedback pushing helical spring to self-oscillation.",
     sound(kSpring, kDiode, 13, 0.95, 68, 8, 1180, 0.98, 0.35, 1.15, 220, 0.72, kHq, 18, 380, 0.3, tCut, 0.38, sDrift, 0.24, tMorph)},
    {"05. Bowed Cold-Rolled Bronze Sheet", kCine, "Plate Shimmer Dark Bowed Drone",
     "A dark bronze plate that sounds bowed: slow shimmer swells and heavy feedback sustain a rich drone.",
     sound(kPlate, kPent, 8, 0.6, 100, 8.2, 1900, 0.5, 0.05, 0.7, 120, 0.58, kHq, 90, 800, 0.25, tShim, 0.15, sDrift, 0.2, tCut)},
    {"06. 1964 Driven Drum Room Smash", kDrums, "Plate Triode Punch Transient Tight",
     "Short, hard-driven triode plate that smashes the kit into a punchy room and keeps transients tight.",
     sound(kPlate, kTri, 15, 0.85, 20, 1.1, 6000, 0.3, 0, 0.12, 190, 0.35, kHq, 2, 120, 0.25, tDrive, 0.5, sSin, 0, tCut)},
    {"07. Pure 1964 American Dual-Triode Iron Glue", kBus, "Pure-Circuit Triode Steel Warm Glue",
     "Mode B dual-triode stage and silicon-steel transformer with no tank: warm glue for a full mix.",
     sound(kPure, kTri, 10, 0.7, 0, 2, 20000, 0.06, 0, 0, 20, 1, kHq, 10, 200, 0, tDrive, 0.3, sDrift, 0, tCut)},
    {"08. 4-Band Waterfall Shimmer Cascade Plate", kSynth, "Plate Shimmer Air Lush Modulated",
     "Energy cascades band to band down a long plate, a lush and slowly modulated waterfall of shimmer.",
     sound(kPlate, kPent, 6, 0.5, 110, 8.5, 11000, 0.18, 0, 0.45, 200, 0.5, kHq, 40, 700, 0, tCut, 0.18, sSin, 0.3, tCut)},
    {"09. Pure 1975 Solid-State Diode-Bridge Punch", kBus, "Pure-Circuit Diode Ferrite Punch Parallel",
     "Mode B diode bridge and ferrite core blended in parallel for solid-state punch on drums and buses.",
     sound(kPure, kDiode, 17, 1.1, 0, 2, 16000, 0.1, 0, 0, 30, 0.35, kHq, 3, 120, 0.1, tDrive, 0.3, sSin, 0, tCut)},

    // Vocals.
    {"10. Dynamic Env-Ducked Lead Vocal Plate", kVox, "Plate Ducking Dynamic Lead CleanMod",
     "Envelope follower automatically ducks wet mix while singing and blooms cleanly between phrases.",
     sound(kPlate, kPent, 8.5, 0.45, 26, 3.6, 6800, 0.18, 0, 0.18, 220, 0.46, kHq, 6, 340, -0.52, tMix, 0.28, sDrift, 0.06, tCut)},
    {"11. Velvet Whisper Pentode Air Plate", kVox, "Plate Air Silk Ballad Breath",
     "Airy pentode plate with an open, silky top and trimmed lows that lets breathy ballad vocals float.",
     sound(kPlate, kPent, 5.5, 0.4, 30, 3.8, 800, 0.12, 0.6, 0.1, 200, 0.68, kHq, 20, 300, 0, tCut, 0.35, sSin, 0.05, tCut)},
    {"12. 1964 Soul Slap Chamber Spring", kVox, "Spring Vintage Triode Tight Slap",
     "Short triode-driven spring slap with a tight chamber bounce, the classic 1964 soul vocal echo.",
     sound(kSpring, kTri, 11, 0.7, 14, 0.9, 4200, 0.3, 0.1, 0.22, 180, 0.3, kHq, 8, 160, 0, tCut, 0.5, sSin, 0, tCut)},
    {"13. Driven Rock Vocal Iron Double", kVox, "Pure-Circuit Triode Grit Rock Saturation",
     "Dual-triode grit and silicon-steel iron blended in parallel to thicken and push a rock lead vocal.",
     sound(kPure, kTri, 16, 0.9, 0, 1.5, 7200, 0.25, 0.05, 0, 90, 0.55, kHq, 4, 140, 0.18, tDrive, 0.9, sDrift, 0.08, tCut)},
    {"14. Cathedral Choir Shimmer Halo", kVox, "Plate Shimmer Choir Lush Ambient",
     "Vast cathedral-length plate whose upper bands bloom into a shimmering halo around stacked choirs.",
     sound(kPlate, kPent, 6, 0.42, 88, 9.0, 7600, 0.16, 0, 0.38, 170, 0.7, kHq, 30, 600, 0, tCut, 0.2, sSin, 0.12, tShim)},
    {"15. Golden Baritone Warm Plate", kVox, "Plate Warm LowMid Smooth Crooner",
     "Round, darker triode plate with steel-core weight in the low mids to flatter a smooth crooner.",
     sound(kPlate, kTri, 4.5, 0.68, 16, 2.6, 3400, 0.22, 0, 0.14, 95, 0.34, kHq, 16, 280, 0, tCut, 0.4, sSin, 0, tCut)},
    {"16. Megaphone Diode Radio Vox", kVox, "Pure-Circuit Diode Bandpass LoFi Character",
     "Hard diode-bridge clipping through a resonant band-pass turns any voice into a crackling megaphone.",
     sound(kPure, kDiode, 16, 1.05, 0, 1, 1700, 0.72, 0.5, 0, 240, 1, kHq, 3, 120, 0, tCut, 1.2, sSnh, 0.1, tCut)},
    {"17. Live Stage Zero-Latency Vocal Plate", kVox, "Plate Live-0Lat Tracking Lead",
     "Zero-sample PDC minimum-phase oversampled studio plate built for latency-free vocal tracking.",
     sound(kPlate, kPent, 7, 0.46, 24, 2.8, 5600, 0.2, 0, 0.16, 125, 0.32, kLive, 10, 240, -0.3, tMix, 0.3, sSin, 0, tCut)},
    {"18. Backing Harmony Wide Ribbon Plate", kVox, "Plate Stereo Smooth Backing Blend",
     "Smooth, spacious ribbon plate that tucks stacked harmonies behind the lead and blends them as one.",
     sound(kPlate, kPent, 6.5, 0.5, 34, 4.6, 4200, 0.14, 0, 0.2, 260, 0.55, kHq, 22, 420, 0, tCut, 0.6, sTri, 0.1, tCut)},
    {"19. Sibilance-Tamed De-Harsh Spring", kVox, "Spring Dark Smooth Dynamic Ducking",
     "Dark pentode spring whose envelope pulls the filter down on loud, hissy syllables to keep esses soft.",
     sound(kSpring, kPent, 5, 0.45, 8, 1.8, 2600, 0.1, 0, 0.12, 120, 0.28, kHq, 2, 180, -0.4, tCut, 0.3, sSin, 0, tCut)},
    {"20. Ethereal Falsetto Bloom Swell", kVox, "Plate Swell Ambient Shimmer Modulated",
     "A slow envelope swells a shimmering plate behind falsetto lines so each phrase blooms into air.",
     sound(kPlate, kPent, 4, 0.44, 72, 9.1, 8200, 0.12, 0, 0.42, 220, 0.3, kHq, 140, 900, 0.6, tMix, 0.25, sSin, 0.18, tShim)},

    // Drums & Perc.
    {"21. Snare Transient Shimmer Explosion", kDrums, "Plate Snare Shimmer Dynamic Bloom",
     "Every snare hit kicks the envelope into the shimmer bands, exploding the plate into a bright burst.",
     sound(kPlate, kPent, 10, 0.55, 64, 2.2, 8800, 0.28, 0, 0.2, 260, 0.4, kHq, 1.5, 260, 0.82, tShim, 0.8, sSin, 0, tCut)},
    {"22. Dub Rimshot Dispersive Spring Tank", kDrums, "Spring Dub Chirp Feedback Reggae",
     "Rimshots splash into a dripping, chirping spring with heavy feedback for drenched dub and reggae throws.",
     sound(kSpring, kTri, 12, 0.72, 36, 1.43, 2200, 0.55, 0.15, 0.81, 220, 0.5, kHq, 5, 300, 0, tCut, 0.22, sSin, 0.1, tCut)},
    {"23. Gated 80s Diode-Bridge Plate Smash", kDrums, "Plate Diode Gated Punch Aggressive",
     "Diode-bridge crunch into a dense plate that the envelope slams shut after each hit, an 80s gated snare.",
     sound(kPlate, kDiode, 14.5, 1.0, 30, 0.9, 7000, 0.35, 0, 0.3, 150, 0.18, kHq, 1.2, 80, 0.8, tMix, 1, sSin, 0, tCut)},
    {"24. Tight Studio Wood-Edge Drum Ambience", kDrums, "Plate Short Room Natural Tight",
     "A very short, natural plate ambience that adds wood-panelled room tone without washing out the kit.",
     sound(kPlate, kTri, 6, 0.5, 10, 0.55, 9000, 0.1, 0, 0.05, 180, 0.35, kHq, 6, 150, 0, tCut, 0.5, sSin, 0, tCut)},
    {"25. Parallel Drum Bus Ferrite Crusher", kDrums, "Pure-Circuit Diode Ferrite Smash Parallel",
     "Diode bridge and ferrite core crush a copy of the drum bus, blended in parallel for slam, not smear.",
     sound(kPure, kDiode, 21, 1.22, 0, 1.2, 12000, 0.15, 0, 0, 60, 0.32, kHq, 2, 100, 0, tCut, 0.5, sSin, 0, tCut)},
    {"26. Vintage Overhead Nickel Ribbon Glue", kDrums, "Pure-Circuit Nickel Smooth Cymbals Overhead",
     "Gentle pentode warmth and nickel iron that round off harsh cymbal edges and glue the overhead pair.",
     sound(kPure, kPent, 7, 0.5, 0, 1.4, 11000, 0.08, 0, 0, 40, 0.85, kHq, 15, 250, 0, tCut, 0.3, sDrift, 0, tCut)},
    {"27. Industrial Metallic Clank Spring", kDrums, "Spring Chaos Industrial Percussive Grit",
     "Chaotic diode feedback rattles the spring into metallic clanks and grinding debris on every hit.",
     sound(kSpring, kDiode, 20, 1.1, 84, 2.4, 3000, 0.8, 0.3, 0.72, 140, 0.55, kHq, 3, 200, 0.3, tFb, 2.2, sSnh, 0.16, tCut)},
    {"28. Tom-Tom Cavernous Arena Plate", kDrums, "Plate Toms Big Cinematic Booming",
     "Low-passed, long triode plate with a full low end that turns tom fills into booming arena thunder.",
     sound(kPlate, kTri, 3.5, 0.78, 26, 4.2, 1650, 0.26, 0, 0.3, 105, 0.35, kHq, 8, 380, 0, tCut, 0.3, sSin, 0, tCut)},
    {"29. Crisp Hi-Hat & Shaker Air Spring", kDrums, "Spring HighPass Bright Percussion Shimmer",
     "High-passed pentode spring that adds a crisp, sparkling splash to hi-hats, shakers and tambourines.",
     sound(kSpring, kPent, 4.5, 0.4, 48, 1.3, 3200, 0.2, 0.78, 0.1, 280, 0.3, kHq, 4, 140, 0, tCut, 0.9, sSin, 0.08, tCut)},
    {"30. Breakbeat Live Zero-Lat Slam", kDrums, "Plate Live-0Lat Breakbeat Punch Tight",
     "Zero-latency triode slam on a short plate for live breakbeats, with the envelope driving every hit.",
     sound(kPlate, kTri, 14, 0.82, 18, 0.9, 7400, 0.3, 0, 0.1, 120, 0.3, kLive, 1.6, 110, 0.3, tDrive, 0.5, sSin, 0, tCut)},
    {"31. Clap & Snap Stereo Shimmer Tail", kDrums, "Plate Claps Shimmer Wide Pop",
     "Bright shimmer tail for claps and finger snaps in pop, airy on top and kept clean in the low end.",
     sound(kPlate, kPent, 8, 0.52, 76, 1.3, 12500, 0.2, 0, 0.22, 260, 0.55, kHq, 3, 220, 0, tCut, 1.4, sTri, 0.1, tCut)},

    // Synths & Keys.
    {"32. Dark Bronze Sci-Fi Blade Pad Plate", kSynth, "Plate Cinematic Pad Lush Dark",
     "Dark, low-passed bronze plate with a slowly swaying cutoff that turns pads into a brooding score bed.",
     sound(kPlate, kPent, 9.5, 0.6, 58, 7.2, 910, 0.45, 0, 0.5, 130, 0.62, kHq, 60, 800, 0, tCut, 0.23, sSin, 0.2, tCut)},
    {"33. LFO Vowel-Morphed ZDF Resonator", kSynth, "Plate FilterMorph Modulated Pad Psychedelic",
     "Continuous LFO sweeps ZDF state-variable filter across LP-BP-HP inside a 60% feedback loop.",
     sound(kPlate, kTri, 13, 0.74, 54, 4.6, 1850, 0.82, 0.45, 0.62, 80, 0.6, kHq, 25, 350, 0.22, tCut, 0.42, sTri, 0.55, tMorph)},
    {"34. Tine Electric Piano Tremolo Spring", kSynth, "Spring Keys Vintage Tremolo Warm",
     "Warm triode spring with a pulsing tremolo on the wet path that suits vintage tine electric pianos.",
     sound(kSpring, kTri, 8.5, 0.62, 12, 2.0, 4800, 0.2, 0, 0.18, 110, 0.64, kHq, 10, 200, 0, tCut, 5.2, sSin, 0.52, tMix)},
    {"35. Arpeggio Sample-and-Hold Bubble Tank", kSynth, "Spring S&H Rhythmic Modulated Arp",
     "Stepped sample-and-hold sweeps of a resonant filter make arpeggios bubble through a diode-driven tank.",
     sound(kSpring, kDiode, 13, 0.9, 40, 2.4, 2400, 0.7, 0.25, 0.4, 130, 0.45, kHq, 5, 160, 0, tCut, 4, sSnh, 0.48, tCut)},
    {"36. Mono Synth Bass Iron Sub-Harmonic", kSynth, "Pure-Circuit Triode Bass Fat Saturation",
     "Fat dual-triode drive into saturating steel iron that adds weight and low harmonics to a mono bass.",
     sound(kPure, kTri, 15, 1.08, 0, 1, 1400, 0.4, 0, 0, 20, 0.8, kLive, 5, 150, 0.2, tCut, 0.3, sSin, 0, tCut)},
    {"37. Crystalline Bell Shimmer Halo", kSynth, "Plate Shimmer Bright FM Pluck",
     "Bright plate whose shimmer bands ring out like glass bells, a crystalline halo for FM plucks and keys.",
     sound(kPlate, kPent, 5, 0.38, 96, 5.2, 5000, 0.3, 0.7, 0.3, 240, 0.7, kHq, 2.5, 240, 0.4, tShim, 0.7, sSin, 0.08, tCut)},
    {"38. Sawtooth Lead Dynamic Filter Drive", kSynth, "Plate Lead Dynamic Drive Epic",
     "Playing harder opens a resonant filter on a driven plate, giving saw leads an epic, dynamic snarl.",
     sound(kPlate, kPent, 11.5, 0.64, 34, 2.9, 3000, 0.6, 0.2, 0.26, 100, 0.22, kHq, 3, 180, 0.6, tCut, 0.5, sSin, 0, tCut)},
    {"39. Analog String Ensemble Drift Spring", kSynth, "Spring Lush Chorus Drift Vintage",
     "Organic drift wobbles a lush pentode spring like an old ensemble chorus behind vintage string machines.",
     sound(kSpring, kPent, 7, 0.5, 28, 3.0, 5000, 0.16, 0, 0.3, 180, 0.42, kHq, 20, 400, 0, tCut, 0.8, sDrift, 0.3, tCut)},
    {"40. Acid Line Diode-Bridge Resonance", kSynth, "Pure-Circuit Diode Resonant Acid Squelch",
     "A squelching resonant filter, opened by the envelope after hard diode-bridge drive, built for acid lines.",
     sound(kPure, kDiode, 11, 0.92, 0, 0.8, 680, 1.0, 0, 0, 100, 1, kLive, 1.5, 140, 0.7, tCut, 0.25, sSin, 0, tCut)},
    {"41. West-Coast Low-Pass Gate Pluck Tank", kSynth, "Spring WestCoast Pluck Dynamic Organic",
     "An envelope-opened low-pass gate plucks an organic, woody spring tone in the West-Coast manner.",
     sound(kSpring, kPent, 9, 0.56, 24, 1.9, 1100, 0.45, 0, 0.2, 90, 0.4, kHq, 1.8, 260, 0.75, tCut, 0.6, sDrift, 0.1, tCut)},
    {"42. Infinite Ambient Pad Freeze Cloud", kSynth, "Plate Ambient Long Drone Lush",
     "A near-endless plate held up by heavy feedback that freezes pads into a slowly drifting ambient cloud.",
     sound(kPlate, kPent, 5, 0.46, 84, 9.6, 6400, 0.23, 0, 0.88, 240, 0.88, kHq, 80, 1100, 0, tCut, 0.12, sSin, 0.22, tShim)},

    // Guitars & Strings.
    {"43. Surf Crest 160-Stage Drip Tank", kGtr, "Spring Surf Drip Splashy Twang",
     "Drenched 160-stage spring chirp with a splashy drip on every note, tracked live with no added delay.",
     sound(kSpring, kTri, 9, 0.74, 38, 1.7, 5200, 0.5, 0.1, 0.38, 140, 0.55, kLive, 4, 200, 0, tCut, 0.5, sSin, 0, tCut)},
    {"44. Ambient Volume-Swell Bloom Plate", kGtr, "Plate Swell PostRock Shimmer Lush",
     "Slow-blooming shimmer plate for post-rock volume swells, the tail rising as sustained notes fade in.",
     sound(kPlate, kPent, 3.5, 0.5, 80, 9.5, 6400, 0.2, 0.17, 0.48, 280, 0.16, kHq, 93, 1000, 0.75, tMix, 0.2, sSin, 0.15, tCut)},
    {"45. Gritty Pentode Blues Combo Spring", kGtr, "Spring Blues Grit Tube Live-0Lat",
     "Pentode combo grit into a short spring with zero latency, so it plays like a real amp on a blues stage.",
     sound(kSpring, kPent, 14.5, 0.78, 18, 1.7, 3800, 0.3, 0, 0.2, 110, 0.36, kLive, 8, 220, 0.15, tDrive, 0.4, sSin, 0, tCut)},
    {"46. Sympathetic Bowed Cello Steel Plate", kGtr, "Plate Strings Orchestral Warm Rich",
     "Warm, rich steel plate with sympathetic shimmer that rings along with bowed cello and low strings.",
     sound(kPlate, kPent, 3.5, 0.58, 44, 4.4, 4400, 0.18, 0, 0.3, 125, 0.24, kHq, 35, 500, 0, tCut, 0.25, sSin, 0.06, tShim)},
    {"47. Acoustic Fingerstyle Body & Air", kGtr, "Plate Acoustic Natural Clean Silk",
     "Clean, natural plate with silky air on top that adds body and space to fingerpicked acoustic guitar.",
     sound(kPlate, kPent, 4, 0.35, 20, 1.9, 900, 0.08, 0.6, 0.1, 200, 0.66, kHq, 12, 220, 0, tCut, 0.4, sSin, 0, tCut)},
    {"48. Shoegaze Reverse-Feel Feedback Wall", kGtr, "Plate Shoegaze Dense Distortion Wall",
     "Distorted triode into a dense feedback plate whose slow envelope swells up behind each chord in reverse.",
     sound(kPlate, kTri, 6, 1.02, 92, 6.8, 5040, 0.4, 0, 0.9, 210, 0.55, kHq, 110, 600, 0.45, tMix, 0.3, sTri, 0.15, tCut)},
    {"49. Swamp Tremolo & Spring Combo", kGtr, "Spring Tremolo Roots Vintage Modulated",
     "Throbbing triangle tremolo on a vintage triode spring for swampy roots guitar, played with no delay.",
     sound(kSpring, kTri, 4, 0.66, 20, 2.3, 3900, 0.28, 0, 0.22, 100, 0.64, kLive, 7, 180, 0, tCut, 4.2, sTri, 0.54, tMix)},
    {"50. Solo Violin Concert Bronze Hall", kGtr, "Plate Violin Classical Smooth Air",
     "Smooth concert-hall plate with gentle air and a soft bronze glow for solo violin and chamber music.",
     sound(kPlate, kPent, 4.5, 0.42, 36, 3.9, 10000, 0.12, 0.3, 0.24, 150, 0.36, kHq, 25, 400, 0, tCut, 0.3, sSin, 0.05, tCut)},
    {"51. Baritone Twang Slapback Tank", kGtr, "Spring Baritone Low Tight Western",
     "Short triode spring slapback with a solid low end that sets baritone twang in a tight Western room.",
     sound(kSpring, kTri, 11, 0.8, 10, 0.7, 3300, 0.26, 0, 0.14, 60, 0.32, kLive, 5, 130, 0, tCut, 0.5, sSin, 0, tCut)},
    {"52. Direct Guitar Preamp Iron Edge", kGtr, "Pure-Circuit Triode Preamp Edge Live-0Lat",
     "Dual-triode preamp edge and steel iron for direct-in guitar, with zero latency for playing and tracking.",
     sound(kPure, kTri, 16, 0.96, 0, 1.2, 5400, 0.34, 0, 0, 70, 1, kLive, 6, 160, 0.12, tDrive, 0.5, sSin, 0, tCut)},
    {"53. Pedal Steel Infinite Horizon Plate", kGtr, "Plate Ambient Slide Shimmer Dreamy",
     "Endless, dreamy plate with a slow shimmer drift that stretches pedal steel slides out to the horizon.",
     sound(kPlate, kPent, 5.5, 0.48, 66, 7.6, 5200, 0.1, 0, 0.6, 240, 0.66, kHq, 50, 650, 0, tCut, 0.16, sSin, 0.2, tShim)},

    // Cinematic & FX.
    {"54. Sub-Orbital Self-Oscillating Monolith", kCine, "Plate Self-Osc Drone SciFi Dark",
     "Diode chaos feedback drives a dark plate into self-oscillation, a vast sub-orbital drone of a monolith.",
     sound(kPlate, kDiode, 6, 1.12, 90, 9.2, 700, 0.8, 0, 0.7, 60, 0.3, kHq, 60, 900, 0, tCut, 0.13, sDrift, 0.25, tCut)},
    {"55. Dispersive Laser Blaster Spring", kCine, "Spring Chirp SciFi Transient FX",
     "Hits fire dispersive chirps down a diode-driven spring, the pew-pew laser blast of vintage sci-fi films.",
     sound(kSpring, kDiode, 16, 0.88, 60, 2.0, 6500, 0.62, 0.2, 0.5, 200, 0.7, kHq, 1.4, 120, 0.5, tShim, 3, sSaw, 0.2, tCut)},
    {"56. Abandoned Reactor Cooling Tower", kCine, "Plate Industrial Cavern Dark Horror",
     "Cavernous, dark triode plate with creaking feedback that echoes like a derelict reactor cooling tower.",
     sound(kPlate, kTri, 12.5, 0.9, 52, 8.0, 680, 0.58, 0, 0.7, 100, 0.47, kHq, 45, 700, 0, tCut, 0.2, sSnh, 0.18, tFb)},
    {"57. Trailer Braaam Ferrite Impact Bloom", kCine, "Plate Impact Brass Shimmer Huge",
     "Ferrite-clipped brass hits bloom into a huge, shimmering plate: the braaam of a blockbuster trailer.",
     sound(kPlate, kDiode, 18, 1.18, 112, 6.0, 2600, 0.5, 0, 0.66, 105, 0.6, kHq, 1.3, 700, 0.6, tShim, 0.3, sSin, 0, tCut)},
    {"58. Cryogenic Glass Ice Sheet", kCine, "Plate HighPass Shimmer Cold Crystalline",
     "High-passed, ice-cold plate where the shimmer crackles like glass, a thin crystalline sheet of frost.",
     sound(kPlate, kPent, 6.5, 0.4, 104, 5.8, 4000, 0.34, 0.82, 0.4, 260, 0.72, kHq, 15, 500, 0, tCut, 0.35, sSin, 0.12, tMorph)},
    {"59. Chaotic Duffing Feedback Storm", kCine, "Spring Chaos Extreme Experimental Feedback",
     "135% feedback into 1975 Duffing-Chua chaotic matrix \xE2\x80\x94 bounded safely by SAV & ZDF physics.",
     sound(kSpring, kDiode, 23, 1.15, 102, 5.5, 1520, 1.04, 0.4, 1.35, 75, 0.56, kHq, 12, 320, -0.45, tFb, 0.62, sSnh, 0.38, tCut)},
    {"60. Submarine Hull Creak & Ping", kCine, "Plate Metallic Foley Deep Tension",
     "Resonant band-passed plate that pings and creaks under pressure, the hull of a deep-diving submarine.",
     sound(kPlate, kTri, 11, 0.84, 70, 5.0, 1300, 0.9, 0.42, 0.74, 50, 0.6, kHq, 10, 450, 0.35, tFb, 0.22, sDrift, 0.22, tShim)},
    {"61. Rhythmic Saw-Gate Cybernetic Tank", kCine, "Plate SawLFO Rhythmic Trance Gate",
     "A rising sawtooth LFO chops the wet mix of a diode-driven plate into pulsing, cybernetic trance gates.",
     sound(kPlate, kDiode, 15, 0.94, 46, 3.4, 5000, 0.36, 0, 0.4, 150, 0.6, kHq, 2, 90, 0, tCut, 6, sSaw, 0.52, tMix)},
    {"62. Ghost Transmission Shortwave Spring", kCine, "Spring LoFi Radio Haunting Drift",
     "Band-passed, drifting pentode spring that haunts like a ghostly voice lost somewhere on shortwave.",
     sound(kSpring, kPent, 13, 0.7, 42, 3.6, 1500, 0.66, 0.5, 0.56, 250, 0.6, kHq, 20, 500, 0, tCut, 0.32, sDrift, 0.4, tCut)},
    {"63. Solar Wind Shimmer Cathedral", kCine, "Plate Shimmer Celestial Wide Score",
     "Maximum shimmer on a cathedral-length plate, a celestial wash of solar wind for wide film scores.",
     sound(kPlate, kPent, 5, 0.44, 120, 9.0, 6000, 0.2, 0.45, 0.56, 130, 0.7, kHq, 70, 900, 0, tCut, 0.17, sSin, 0.26, tShim)},

    // Mix Bus & Iron.
    {"64. Mastering 78% Nickel Transformer Silk", kBus, "Pure-Circuit Mastering Nickel Subtle Air",
     "Barely-there pentode drive and 78% nickel iron for mastering: silky highs and a touch of density.",
     sound(kPure, kPent, 3.5, 0.4, 0, 2, 20000, 0.04, 0, 0, 20, 1, kHq, 10, 200, 0, tCut, 0.3, sSin, 0, tCut)},
    {"65. Mastering Subtle 8% Spatial Glue Plate", kBus, "Plate Mastering Spatial Micro-Ambience",
     "An 8% whisper of short, low-cut steel plate that glues a master with micro-ambience and no wash.",
     sound(kPlate, kPent, 4, 0.4, 6, 1.2, 12000, 0.06, 0, 0.05, 200, 0.08, kHq, 10, 200, 0, tCut, 0.3, sSin, 0, tCut)},
    {"66. Analog Console 2-Bus Silicon-Steel Weight", kBus, "Pure-Circuit Triode Steel Console LowEnd",
     "Console-style dual-triode drive into saturating silicon-steel iron that thickens the 2-bus low end.",
     sound(kPure, kTri, 7.5, 1.0, 0, 2, 15000, 0.05, 0, 0, 20, 1, kHq, 10, 200, 0, tCut, 0.3, sSin, 0, tCut)},
    {"67. Tape-Spirit Organic Flutter & Iron Bus", kBus, "Pure-Circuit Drift Analog Warmth LoFi",
     "Organic drift gently flutters the filter over triode warmth and iron, a tape-machine feel for the bus.",
     sound(kPure, kTri, 10, 0.82, 0, 2, 9000, 0.12, 0, 0, 30, 1, kHq, 10, 200, 0, tCut, 1.8, sDrift, 0.12, tCut)},
    {"68. Dynamic Transient-Excited Mix Bus", kBus, "Pure-Circuit Dynamic Nickel Punch Mastering",
     "The envelope lifts pentode drive on each transient, exciting the attack of a mix bus with nickel punch.",
     sound(kPure, kPent, 6, 0.55, 0, 2, 17000, 0.08, 0, 0, 20, 1, kHq, 2, 90, 0.35, tDrive, 0.3, sSin, 0, tCut)},
    {"69. Parallel Vocal/Instrument Bus Exciter", kBus, "Pure-Circuit HighPass Air Presence Parallel",
     "High-passed pentode harmonics blended in parallel to add air and presence to vocal and instrument buses.",
     sound(kPure, kPent, 10.5, 0.5, 0, 2, 1800, 0.3, 0.4, 0, 120, 0.3, kHq, 8, 200, 0, tCut, 0.3, sSin, 0, tCut)},
    {"70. Hard-Clipped Ferrite EDM/Hip-Hop Bus", kBus, "Pure-Circuit Diode Ferrite Loudness Clipper",
     "Diode-bridge hard clipping and ferrite saturation for maximum loudness on EDM and hip-hop buses.",
     sound(kPure, kDiode, 22, 1.2, 0, 2, 15000, 0.05, 0, 0, 20, 1, kHq, 5, 100, 0, tCut, 0.3, sSin, 0, tCut)},
    {"71. Acoustic Stem Bus Cohesive Chamber", kBus, "Plate Bus Natural Orchestra Jazz",
     "Natural, chamber-sized plate that draws acoustic, jazz and orchestral stems into one cohesive room.",
     sound(kPlate, kPent, 5, 0.45, 14, 1.6, 9500, 0.1, 0, 0.12, 140, 0.18, kHq, 12, 260, 0, tCut, 0.3, sSin, 0, tCut)},
    {"72. Zero-Latency Master Live Performance Bus", kBus, "Pure-Circuit Live-0Lat Stage Master",
     "Pentode and nickel master stage for live sets: density and polish without adding any delay at all.",
     sound(kPure, kPent, 5, 0.55, 0, 2, 15000, 0.05, 0, 0, 25, 0.85, kLive, 10, 200, 0, tCut, 0.3, sSin, 0, tCut)},
}};

// Shifts A to Z onto a to z by their distance from 'A': 'P' is 80, and 80 - 65 + 97 = 112, which
// is 'p'. The arithmetic is done in int, hence the cast back. Other bytes pass unchanged,
// including those of multi-byte UTF-8 characters such as the dash in the description of row 59.
// Unlike std::tolower it ignores the locale and accepts negative char values.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Substring search with ASCII letters compared without case.
bool containsNoCase(std::string_view haystack, std::string_view needle) {
    // An empty needle is found everywhere. filterPresets() relies on this: with an empty tag its
    // tag test passes each row, so it needs no separate check.
    if (needle.empty()) return true;
    // Only an early exit, since the loop condition below already fails at start 0 when the needle
    // is the longer one.
    if (needle.size() > haystack.size()) return false;
    // Written as a sum because the sizes are unsigned: haystack.size() - needle.size() would wrap
    // to a huge number if the check above were ever removed. Searching "Plate Warm" (10
    // characters) for "warm" (4) tries starts 0 to 6 and succeeds at the last, where 6 + 4 = 10
    // still fits.
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        // Counts matched characters and begins again at zero for each start, so overlapping
        // beginnings are not lost: "aab" in "aaab" fails at start 0 after two matches and is found
        // at start 1. The loop tests k against the needle's size before it reads, which keeps both
        // indices in range.
        std::size_t k = 0;
        while (k < needle.size() && lowerAscii(haystack[start + k]) == lowerAscii(needle[k])) ++k;
        // The scan stops either on a mismatch, with k still short of the size, or after the whole
        // needle matched. Only the second case is a hit.
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

// Returns a reference to the constant table, which lives as long as the program, so callers may
// keep references to rows and no copy is made here. Position i in this array is the index that
// filterPresets() reports.
const std::array<FactoryPreset, kFactoryPresetCount>& getFactoryPresets() { return kPresets; }

// A row must pass all three tests, and each can be switched off: a negative category accepts every
// category, and an empty tag or text accepts every row. With the number of PresetCategory::Vocals,
// the tag "spring" and no text, rows 12 and 19 remain, so the result is {11, 18}. The views are
// only read during the call and are not kept.
std::vector<int> filterPresets(int category, std::string_view tag, std::string_view text) {
    std::vector<int> out;
    // A row is added at most once, so room for the whole table means push_back never has to
    // reallocate. The cost is some unused capacity when few rows match.
    out.reserve(kFactoryPresetCount);
    // Walks the rows in table order, so the result is ascending and free of duplicates. The bound
    // is the declared count, not the number of rows typed in: std::array would fill a shortfall
    // with blank entries, and these would be visited and listed too. Raise or lower
    // kFactoryPresetCount together with the table.
    for (int i = 0; i < kFactoryPresetCount; ++i) {
        // A reference, so the row and its parameter set are not copied for each test. The cast
        // turns the int counter, kept as int because that is what the result holds, into the
        // array's unsigned index.
        const FactoryPreset& row = kPresets[static_cast<std::size_t>(i)];
        // Runs first because it is a single integer comparison, while the tests below scan
        // strings. A non-negative number that belongs to no category is not an error; it rejects
        // every row and the result is empty.
        if (category >= 0 && static_cast<int>(row.category) != category) continue;
        // Looks only at the tag string, and as a substring of the whole of it, not word by word.
        // "tri" therefore finds "Triode", and "plate shimmer" finds row 05, while "shimmer plate"
        // does not, because the order of the words counts.
        if (!containsNoCase(row.tags, tag)) continue;
        // One hit in the name, the tags or the description is enough. Searching for "mode b" keeps
        // row 02 although only its description contains it. The text is one phrase, so several
        // words must stand next to each other in the same field; they are not looked up
        // separately. The check for empty text saves the three searches and does not alter the
        // outcome.
        if (!text.empty() && !containsNoCase(row.name, text) && !containsNoCase(row.tags, text) &&
            !containsNoCase(row.description, text))
            continue;
        // Stores the zero-based position, not the number in the name: the row named "10. ..." is
        // stored as 9. Code that shows or saves a preset number has to keep the two apart.
        out.push_back(i);
    }
    // Empty when no row passed, which is a normal result, so callers should check before they take
    // the first element.
    return out;
}

}  // namespace brunmoor::dsp
