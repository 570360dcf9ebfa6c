/*
 * Pushes sines and constant levels through a resampler into a ring buffer and reads the ring back
 * on the same thread. The resampler is configured once before its first buffer and carries its
 * position from one buffer to the next, so the tests compare frame counts, sample values and
 * differently cut input. Reads are interleaved wherever the output would outgrow the ring. The
 * last test replaces real threads with two simulated clocks and watches how the resampler drops or
 * repeats frames to hold the fill.
 */
#include "app/live_input_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using brunmoor::app::LiveInputResampler;
using brunmoor::app::LiveInputRingBuffer;

namespace {

// The phase comes from the frame index divided by the rate, so sines made at two rates agree
// wherever their times agree. That lets converted output be compared with a sine generated
// directly at the target rate.
std::vector<float> sine(double freq, double rate, std::size_t n, std::size_t offset = 0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(offset + i) / rate));
    return v;
}

}  // namespace

TEST(LiveInputResampler, QueuesTheExactLongRunShareOfEachBuffer) {
    struct Case {
        double inRate, engineRate;
        std::size_t buffer;
    };
    const Case cases[] = {{44100, 48000, 256}, {96000, 48000, 256}, {48000, 44100, 100}, {48000, 48000, 256},
                          {22050, 48000, 1}};
    for (const Case& c : cases) {
        LiveInputResampler rs;
        rs.configure(c.inRate, c.engineRate);
        LiveInputRingBuffer ring;
        std::vector<float> in(c.buffer, 0.1f), sink(32768);
        std::uint64_t pushed = 0;
        // Enough buffers for at least 20,000 input frames: with 256 frames a buffer that is 79
        // buffers, or 20,224 frames.
        const std::size_t buffers = 20000 / c.buffer + 1;
        for (std::size_t b = 0; b < buffers; ++b) {
            pushed += rs.processInto(ring, in.data(), in.data(), c.buffer);
            // Emptying the ring each round keeps a full ring from lowering the count: the 22,050
            // Hz case yields about 43,500 frames, more than the 32,767 the ring can queue.
            ring.readOnConsumer(sink.data(), sink.data(), 32768);
        }
        const double expected = static_cast<double>(buffers * c.buffer) * c.engineRate / c.inRate;
        // The allowance is one output frame plus the output of one input frame, about 2.09 frames
        // for 44.1 to 48 kHz. It does not grow with the number of buffers, so a rounding loss in
        // each buffer would show.
        EXPECT_NEAR(static_cast<double>(pushed), expected, 1.0 + c.engineRate / c.inRate) << c.inRate << " -> " << c.engineRate;
    }
}

TEST(LiveInputResampler, OneLongBufferComesOutInPiecesNoneLost) {
    // 8,000 frames at 12 kHz become 32,000 at 48 kHz: more than one 2,048-frame piece.
    LiveInputResampler rs;
    rs.configure(12000, 48000);
    LiveInputRingBuffer ring;
    const std::vector<float> in = sine(100, 12000, 8000);
    // 31,997 is 7,999 x 4 + 1: four outputs for each gap between neighbouring input frames and one
    // on the last frame. It stays under the ring's 32,767, so no read is needed in between.
    EXPECT_EQ(rs.processInto(ring, in.data(), in.data(), in.size()), 31997u);
    EXPECT_EQ(ring.queuedFrames(), 31997u);
}

TEST(LiveInputResampler, BuffersOfAnyLengthJoinWithoutASeam) {
    // The same sine cut into ragged buffers gives the same output as one buffer.
    const std::vector<float> in = sine(997, 44100, 6000);
    // Each run has its own resampler and ring, so nothing carries over. The cuts must add up to
    // the 6,000 input frames, as both lists do; the roughly 6,530 output frames fit the ring
    // unread.
    auto run = [&](std::initializer_list<std::size_t> cuts) {
        LiveInputResampler rs;
        rs.configure(44100, 48000);
        LiveInputRingBuffer ring;
        std::size_t pos = 0;
        for (std::size_t cut : cuts) {
            rs.processInto(ring, in.data() + pos, in.data() + pos, cut);
            pos += cut;
        }
        std::vector<float> out(ring.queuedFrames());
        ring.readOnConsumer(out.data(), nullptr, out.size());
        return out;
    };
    const auto whole = run({6000});
    const auto ragged = run({1, 2, 255, 256, 1000, 13, 2048, 2425});
    ASSERT_EQ(whole.size(), ragged.size());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], ragged[i], 1e-6f) << i;
}

TEST(LiveInputResampler, FortyFourOneToFortyEightAndBackKeepsTheSignal) {
    const std::size_t n = 44100;
    const std::vector<float> in = sine(440, 44100, n);
    auto convert = [](const std::vector<float>& x, double from, double to) {
        LiveInputResampler rs;
        rs.configure(from, to);
        LiveInputRingBuffer ring;
        std::vector<float> out;
        std::vector<float> piece(32768);
        for (std::size_t pos = 0; pos < x.size(); pos += 256) {
            // 44,100 is not a multiple of 256, so the last piece has only 68 frames.
            const std::size_t k = std::min<std::size_t>(256, x.size() - pos);
            rs.processInto(ring, x.data() + pos, x.data() + pos, k);
            const std::size_t got = ring.readOnConsumer(piece.data(), nullptr, piece.size());
            out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        }
        return out;
    };
    const auto up = convert(in, 44100, 48000);
    EXPECT_NEAR(static_cast<double>(up.size()), 48000.0, 1.0);
    const std::vector<float> ref48 = sine(440, 48000, up.size());
    // The comparison is frame against frame, so it catches delay as well as distortion: near a
    // zero crossing this sine moves about 0.029 per frame, far beyond the tolerance.
    for (std::size_t i = 0; i < up.size(); ++i) ASSERT_NEAR(up[i], ref48[i], 2e-3f) << i;
    const auto back = convert(up, 48000, 44100);
    EXPECT_NEAR(static_cast<double>(back.size()), 44100.0, 1.0);
    // The last output frame is left out. The size may be 44,101, and this bound then still keeps i
    // inside the 44,100 input frames.
    for (std::size_t i = 0; i + 1 < back.size(); ++i) ASSERT_NEAR(back[i], in[i], 3e-3f) << i;
}

// Two device clocks 100 ppm apart for an hour: input at 44.1 kHz in 256-frame
// buffers, the render callback taking 512-frame chunks at 48 kHz behind a
// 1,024-frame cushion. Without the fill hold the ring creeps by about 4.8
// frames a second, overflowing (or running dry) within minutes.
TEST(LiveInputResampler, HoldsTheRingFillFlatOverAnHourOfClockDrift) {
    for (const double ppm : {100.0, -100.0}) {
        const double inRate = 44100.0 * (1.0 + ppm * 1e-6);
        LiveInputResampler rs;
        // The resampler gets the nominal rates, while the simulated input clock runs at inRate. It
        // can notice the drift only through the ring's fill.
        rs.configure(44100.0, 48000.0);
        LiveInputRingBuffer ring;
        ring.setCushionFrames(1024);
        std::vector<float> in(256, 0.2f), sink(512);
        std::uint64_t shortReads = 0;
        const double inPeriod = 256.0 / inRate, outPeriod = 512.0 / 48000.0;
        double tIn = 0.0, tOut = 0.0;
        std::uint64_t minFill = ~0ull, maxFill = 0;
        while (tIn < 3600.0) {
            // Whichever side is due first in simulated time goes next, and the input wins a tie.
            if (tIn <= tOut) {
                rs.processInto(ring, in.data(), in.data(), 256);
                tIn += inPeriod;
            } else {
                const std::size_t got = ring.readOnConsumer(sink.data(), sink.data(), 512);
                // The first second is not measured, because the ring starts empty and has to build
                // its cushion.
                if (tOut > 1.0) {
                    shortReads += got < 512 ? 1 : 0;
                    const std::uint64_t fill = ring.queuedFrames();
                    minFill = std::min(minFill, fill);
                    maxFill = std::max(maxFill, fill);
                }
                tOut += outPeriod;
            }
        }
        EXPECT_TRUE(rs.fillHeld());
        EXPECT_EQ(shortReads, 0u) << ppm << " ppm: the render callback never ran dry";
        EXPECT_LT(maxFill - minFill, 1024u) << ppm << " ppm: fill between " << minFill << " and " << maxFill;
        // 100 ppm of 48 kHz is 4.8 frames a second, 17,280 in the hour.
        const std::uint64_t corrections = ppm > 0 ? rs.droppedFrames() : rs.repeatedFrames();
        const std::uint64_t wrongWay = ppm > 0 ? rs.repeatedFrames() : rs.droppedFrames();
        // The tolerance of 200 frames equals about 42 seconds of drift.
        EXPECT_NEAR(static_cast<double>(corrections), 17280.0, 200.0) << ppm;
        EXPECT_EQ(wrongWay, 0u) << ppm << " ppm: no hunting";
    }
}
