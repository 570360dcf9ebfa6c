// The whole effect against its recorded output (tests/data/difference_bar.f32):
// every routing and circuit at 7.5 and 30 dB of drive, at 44.1, 48 and 96 kHz,
// after a warm-up that lets the tank build up. A change meant to keep the sound
// (a faster solver, a different instruction sequence) must stay within
// -100 dB: RMS(output - reference) / RMS(reference) over both channels.
//
// When the sound is meant to change, re-record with
//   build/release/tools/orvalis_difference_bar record tests/data/difference_bar.f32
// and say in the commit why the sound changed. `compare <file>` prints every
// case's difference; `nudge` prints how far a one-step change of one input
// sample carries, the floor that any change meets.

#include "dsp/cpu_features.h"
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
#include "tools/difference_bar/difference_bar.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace difference_bar;

constexpr double kBarDb = -100.0;

// The references are recorded on processors that run the AVX-512 tank sweep
// and the FMA circuit solvers. Other kernels round differently, and the spring
// at 96 kHz carries that to -92 dB (the SSE2 kernels) or -95 dB (AVX2 without
// AVX-512); there the effect is held to the SSE2 fallback's -90 dB, which a
// broken kernel still fails.
constexpr double kOtherKernelsBarDb = -90.0;

double barForThisProcessor() {
    const bool recordingKernels = brunmoor::dsp::cpuHasAvx2Fma() &&
                                  brunmoor::dsp::tankBestSimdPath() == brunmoor::dsp::TankSimdPath::Avx512;
    return recordingKernels ? kBarDb : kOtherKernelsBarDb;
}

std::vector<Recording> references() {
    std::ifstream in(ORVALIS_TEST_DATA_DIR "/difference_bar.f32", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return decodeReferences(bytes);
}

class DifferenceBar : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() { refs_ = new std::vector<Recording>(references()); }
    static void TearDownTestSuite() {
        delete refs_;
        refs_ = nullptr;
    }
    static std::vector<Recording>* refs_;
};
std::vector<Recording>* DifferenceBar::refs_ = nullptr;

TEST_P(DifferenceBar, TheWholeEffectStaysWithinTheBarOfItsRecordedOutput) {
    ASSERT_EQ(refs_->size(), cases().size()) << "tests/data/difference_bar.f32 is missing or holds another table";
    const Case& c = cases()[GetParam()];
    const Recording& ref = (*refs_)[GetParam()];
    // A silent reference would make any output pass or fail alike.
    ASSERT_GT(rmsDb(ref), -60.0) << caseName(c);
    EXPECT_LE(differenceDb(render(c), ref), barForThisProcessor()) << caseName(c);
}

INSTANTIATE_TEST_SUITE_P(EveryRoutingCircuitDriveAndRate, DifferenceBar,
                         ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string n = caseName(cases()[info.param]);
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
