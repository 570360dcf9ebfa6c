// The controller side as a host sees it: the 31 parameters, their texts, the
// program-change parameter over the factory presets, the unit and program list.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "component_fixture.h"
#include "dsp/state/factory_presets.h"

namespace {

using namespace vst3test;
namespace dsp = brunmoor::dsp;
namespace pl = brunmoor::plugin;

// Drives one started plug-in through its controller and unit interfaces and compares the answers
// with the parameter table and the factory presets. Each test gets its own module and plug-in,
// while plug.handler records what the plug-in reports back to the host. Two numberings meet here:
// the table rows have ids 0 to 29, equal to their index, but the program parameter has index 30
// and id 1000. Its normalized value is the program number divided by 71, because the 72 programs
// count from 0.
class Vst3Parameters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mod.ok()) << mod.error();
        ASSERT_TRUE(plug.ok());
        ASSERT_TRUE(plug.start());
        // Drops whatever start-up reported, so a test sees just the calls it caused itself.
        plug.handler.calls.clear();
    }
    // Uses EXPECT because the ASSERT macros need a function that returns void.
    std::string text(Vst::ParamID id, double n) {
        Vst::String128 s{};
        EXPECT_EQ(plug.controller->getParamStringByValue(id, n, s), kResultOk);
        return narrow(s);
    }
    // Hands n straight through, so a caller can tell from its starting value whether a refused
    // text changed it.
    tresult parse(Vst::ParamID id, const char* s, double& n) {
        Vst::String128 w{};
        widen(s, w);
        return plug.controller->getParamValueByString(id, w, n);
    }

    // mod must stay declared before plug: members are destroyed in reverse order, so the plug-in
    // goes while its code is still loaded.
    LoadedModule mod;
    Plugin plug{mod};
};

TEST_F(Vst3Parameters, PublishesTheTableRowsThenTheProgramParameter) {
    auto* c = plug.controller;
    ASSERT_EQ(c->getParameterCount(), 31);
    const auto& table = pl::getParameterMetadata();
    for (int32 i = 0; i < 30; ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
        const auto& row = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(narrow(info.title), row.name);
        EXPECT_EQ(narrow(info.shortTitle), row.shortName);
        EXPECT_EQ(narrow(info.units), row.unit);
        EXPECT_EQ(info.stepCount, row.stepCount);
        EXPECT_EQ(info.unitId, Vst::kRootUnitId);
    }
    struct Row {
        int32 index;
        int32 flags;
    };
    // Switches are automatable two-state parameters, choices are lists, 14 is the bypass.
    for (Row r : {Row{0, 9}, Row{6, 1}, Row{12, 1}, Row{13, 1}, Row{14, 0x10001}, Row{24, 9}, Row{27, 1}}) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(r.index, info), kResultOk);
        // In VST 3 flag terms, 9 is automatable (1) plus list (8), and 0x10001 is automatable plus
        // bypass (0x10000).
        EXPECT_EQ(info.flags, r.flags) << "row " << r.index;
    }
    Vst::ParameterInfo cutoff{};
    c->getParameterInfo(6, cutoff);
    // Inverts plain = 80 + 19920 * n^2.2 for the default of 5800 Hz: 5720 / 19920 is about 0.287,
    // and its 2.2th root about 0.567.
    EXPECT_NEAR(cutoff.defaultNormalizedValue, std::pow((5800.0 - 80.0) / 19920.0, 1.0 / 2.2), 1e-12);

    Vst::ParameterInfo prog{};
    ASSERT_EQ(c->getParameterInfo(30, prog), kResultOk);
    EXPECT_EQ(prog.id, 1000u);
    EXPECT_EQ(narrow(prog.title), "Program");
    EXPECT_EQ(narrow(prog.shortTitle), "Prog");
    EXPECT_EQ(narrow(prog.units), "");
    EXPECT_EQ(prog.stepCount, 71);
    EXPECT_EQ(prog.defaultNormalizedValue, 0.0);
    // Program change (0x8000) plus list (8) and automatable (1).
    EXPECT_EQ(prog.flags, 0x8009);

    Vst::ParameterInfo none{};
    EXPECT_EQ(c->getParameterInfo(31, none), kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(-1, none), kInvalidArgument);
}

TEST_F(Vst3Parameters, ConvertsValuesToTextAndBack) {
    auto* c = plug.controller;
    // 0.5^2.2 is about 0.2176, times 19920 plus 80 gives 4415.34 Hz, shown with three digits.
    EXPECT_EQ(text(6, 0.5), "4.42 kHz");
    EXPECT_EQ(text(6, std::nan("")), "80 Hz");  // non-finite counts as 0
    EXPECT_EQ(text(1000, 1.0), dsp::getFactoryPresets()[71].name);
    // Out-of-range values are clamped first, so -3.0 selects program 0.
    EXPECT_EQ(text(1000, -3.0), dsp::getFactoryPresets()[0].name);
    Vst::String128 s{};
    // 30 is the program parameter's index, not its id, so it is refused here.
    EXPECT_EQ(c->getParamStringByValue(30, 0.5, s), kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(6, 0.5, nullptr), kResultOk);

    struct Case {
        Vst::ParamID id;
        const char* text;
        tresult result;
        double normalized;
    };
    // Program texts are read as a leading number, ignoring what follows it, and clamped to 0..71:
    // "-4" gives 0 and the twenty-digit number gives 71 / 71 = 1. A full preset name works too;
    // other text gives kResultFalse. An expected -1.0 means that n was left untouched.
    const Case cases[] = {
        {1000, "07", kResultOk, 7.0 / 71.0},
        {1000, "  +5 presets", kResultOk, 5.0 / 71.0},
        {1000, "-4", kResultOk, 0.0},
        {1000, "99999999999999999999", kResultOk, 1.0},
        {1000, dsp::getFactoryPresets()[36].name, kResultOk, 36.0 / 71.0},
        {1000, "Vocal", kResultFalse, -1.0},
        {0, "Mode A1: 160-Stage Helical Spring", kResultOk, 0.5},
        {6, "5.8 kHz", kResultOk, normalizedOf(6, 5800.0)},
        {3, "abc", kResultFalse, -1.0},
        {40, "1", kInvalidArgument, -1.0},
    };
    for (const Case& k : cases) {
        double n = -1.0;
        EXPECT_EQ(parse(k.id, k.text, n), k.result) << k.text;
        EXPECT_NEAR(n, k.normalized, 1e-12) << k.text;
    }
    double n = 0.0;
    EXPECT_EQ(c->getParamValueByString(6, nullptr, n), kInvalidArgument);

    EXPECT_EQ(c->normalizedParamToPlain(1000, 0.5), 36.0);  // 35.5 rounds away from zero
    EXPECT_EQ(c->normalizedParamToPlain(1000, -1.0), 0.0);
    EXPECT_EQ(c->normalizedParamToPlain(40, 0.5), 0.0);
    // 142 is twice the last program number and clamps to 71. The tolerance of 0.0 demands exactly
    // 1.0.
    EXPECT_NEAR(c->plainParamToNormalized(1000, 142.0), 1.0, 0.0);
    EXPECT_NEAR(c->normalizedParamToPlain(6, 0.5), 4415.34, 0.01);  // the table's skewed mapping
}

TEST_F(Vst3Parameters, HostWritesReachTheInstanceAndOthersAreRefused) {
    auto* c = plug.controller;
    std::vector<double> before;
    // Pushed in id order from 0, so before[id] below finds the matching value.
    for (Vst::ParamID id = 0; id < 30; ++id) before.push_back(c->getParamNormalized(id));
    ASSERT_EQ(c->setParamNormalized(6, 0.5), kResultOk);
    // The write lands on its own parameter, in plain units, and on no other.
    EXPECT_NEAR(plug.plain(6), 4415.34, 0.01);
    for (Vst::ParamID id = 0; id < 30; ++id) {
        if (id == 6) continue;
        EXPECT_EQ(c->getParamNormalized(id), before[id]) << id;
    }
    EXPECT_EQ(c->setParamNormalized(40, 0.5), kInvalidArgument);
    EXPECT_EQ(c->getParamNormalized(40), 0.0);
    EXPECT_EQ(c->setParamNormalized(6, std::nan("")), kResultOk);  // non-finite counts as 0
    EXPECT_EQ(c->getParamNormalized(6), 0.0);
    // The host's own writes must not be echoed back to it as edits.
    EXPECT_TRUE(plug.handler.calls.empty());
}

TEST_F(Vst3Parameters, ProgramChangeLoadsTheFactoryRowKeepingLiveModeAndTellsTheHost) {
    auto* c = plug.controller;
    plug.setPlain(13, 1.0);  // Zero-Latency Live on
    plug.setPlain(14, 1.0);  // Master Bypass on
    // Forgets the reports the two switches may have caused, so the restart check below covers the
    // program change alone.
    plug.handler.calls.clear();

    ASSERT_EQ(c->setParamNormalized(1000, 0.5), kResultOk);
    // 0.5 * 71 = 35.5 rounds up to program 36.
    const auto& row = dsp::getFactoryPresets()[36].params;
    EXPECT_EQ(c->getParamNormalized(1000), 0.5);
    EXPECT_NEAR(plug.plain(5), row.decaySeconds, 1e-9);
    EXPECT_NEAR(plug.plain(6), row.filterCutoffHz, 1e-6);
    // Presets store the mix as a fraction, the parameter counts in percent.
    EXPECT_NEAR(plug.plain(11), row.dryWetMix * 100.0, 1e-9);
    EXPECT_EQ(plug.plain(0), row.topology);
    EXPECT_EQ(plug.plain(13), 1.0);
    EXPECT_EQ(plug.plain(14), 1.0);
    // Exactly one restart request, which tells the host to read all parameter values again.
    EXPECT_EQ(plug.handler.restarts(), std::vector<int32>{Vst::kParamValuesChanged});

    // The same program again changes nothing and reports nothing.
    plug.setPlain(5, 7.0);
    plug.handler.calls.clear();
    ASSERT_EQ(c->setParamNormalized(1000, 0.5), kResultOk);
    // The edited 7.0 survives; loading the row again would have put back its own decaySeconds.
    EXPECT_NEAR(plug.plain(5), 7.0, 1e-9);
    EXPECT_TRUE(plug.handler.calls.empty());
}

TEST_F(Vst3Parameters, OneUnitWithTheFactoryProgramList) {
    auto* u = plug.units;
    EXPECT_EQ(u->getUnitCount(), 1);
    Vst::UnitInfo unit{};
    ASSERT_EQ(u->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(narrow(unit.name), "Root");
    // Must match the id of the list checked below, since this is how a host gets from the unit to
    // its programs.
    EXPECT_EQ(unit.programListId, 1);
    EXPECT_EQ(u->getUnitInfo(1, unit), kInvalidArgument);

    EXPECT_EQ(u->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ(u->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 1);
    EXPECT_EQ(narrow(list.name), "Factory Presets");
    EXPECT_EQ(list.programCount, 72);
    EXPECT_EQ(u->getProgramListInfo(-1, list), kInvalidArgument);

    for (int32 i = 0; i < 72; ++i) {
        Vst::String128 name{};
        // The first argument is the list's id, 1, not its index, 0; the second counts programs
        // from 0 to 71.
        ASSERT_EQ(u->getProgramName(1, i, name), kResultOk);
        EXPECT_EQ(narrow(name), dsp::getFactoryPresets()[static_cast<std::size_t>(i)].name);
    }
    Vst::String128 name{};
    EXPECT_EQ(u->getProgramName(1, 72, name), kInvalidArgument);
    EXPECT_EQ(u->getProgramName(1, -1, name), kInvalidArgument);
    EXPECT_EQ(u->getProgramName(2, 0, name), kInvalidArgument);
    EXPECT_EQ(u->getProgramName(1, 0, nullptr), kResultOk);

    Vst::String128 value{};
    ASSERT_EQ(u->getProgramInfo(1, 0, "MusicalCategory", value), kResultOk);
    EXPECT_EQ(narrow(value), "Vocals");
    // "PlugType" answers with the preset's category, just as "MusicalCategory" does. An attribute
    // it does not know, such as "Style", gives kResultFalse instead of an error.
    ASSERT_EQ(u->getProgramInfo(1, 71, "PlugType", value), kResultOk);
    EXPECT_EQ(narrow(value), dsp::presetCategoryName(dsp::getFactoryPresets()[71].category));
    EXPECT_EQ(u->getProgramInfo(1, 0, "Style", value), kResultFalse);
    EXPECT_EQ(u->getProgramInfo(1, 0, nullptr, value), kInvalidArgument);
    EXPECT_EQ(u->hasProgramPitchNames(1, 0), kResultFalse);

    EXPECT_EQ(u->getSelectedUnit(), 0);
    EXPECT_EQ(u->selectUnit(0), kResultOk);
    EXPECT_EQ(u->selectUnit(1), kInvalidArgument);
    // Starts at a value that is no unit's id, so the check for 0 proves that the call wrote it.
    Vst::UnitID id = -5;
    EXPECT_EQ(u->getUnitByBus(Vst::kAudio, Vst::kOutput, 0, 0, id), kResultOk);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(u->getUnitByBus(Vst::kAudio, Vst::kOutput, 1, 0, id), kResultFalse);
    EXPECT_EQ(u->setUnitProgramData(1, 0, nullptr), kNotImplemented);
}

}  // namespace
