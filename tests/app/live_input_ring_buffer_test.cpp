/*
 * Checks the soft clip curve by itself and then the ring's bookkeeping when it is full, when it
 * wraps and when it is flushed. Everything runs on one thread, so each call's effect on the fill
 * is exact. Pushes and reads return the number of frames they really moved, which may be fewer
 * than asked for, and a flush takes effect only at the next read.
 */
#include "app/live_input_ring_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using brunmoor::app::LiveInputRingBuffer;
using brunmoor::app::liveInputSoftClip;

TEST(LiveInputSoftClip, PassesTheLinearRangeAndBendsAboveIt) {
    struct Case {
        float in, out, tolerance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A tolerance of zero demands the very same value: 0.5 and -0.99655 pass untouched, while
    // infinities and NaN become silence. At 1.0 the curve already bends, to 0.999137.
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f},           {-0.99655f, -0.99655f, 0.0f}, {1.5f, 0.99988f, 1e-5f},
        {-2.0f, -0.99988f, 1e-5f},    {inf, 0.0f, 0.0f},            {-inf, 0.0f, 0.0f},
        {std::nanf(""), 0.0f, 0.0f},  {1.0f, 0.999137f, 2e-6f},
    };
    for (const Case& c : cases) EXPECT_NEAR(liveInputSoftClip(c.in), c.out, c.tolerance) << c.in;
    // A huge but finite input is bent like any other loud sample and stays below full scale,
    // unlike infinity, which gives 0.
    EXPECT_LT(liveInputSoftClip(1e30f), 0.9999f);
}

TEST(LiveInputRingBuffer, QueuesAtMost32767FramesAndDropsTheRest) {
    LiveInputRingBuffer ring;
    std::vector<float> block(40000, 0.25f);
    EXPECT_EQ(ring.pushLiveFrames(block.data(), block.data(), block.size()), 32767u);
    EXPECT_EQ(ring.pushLiveFrames(block.data(), nullptr, 1), 0u) << "a full ring drops every further frame";

    std::vector<float> outL(512), outR(512);
    EXPECT_EQ(ring.readOnConsumer(outL.data(), outR.data(), 100), 100u);
    // The read of 100 frames left 32,667 queued, so of these 500 only 100 fit and the other 400
    // are dropped.
    EXPECT_EQ(ring.pushLiveFrames(block.data(), block.data(), 500), 100u) << "only the room the reader made";
    EXPECT_EQ(ring.queuedFrames(), 32767u);
}

TEST(LiveInputRingBuffer, ReadsWhatIsQueuedAcrossTheWrapAndNoMore) {
    LiveInputRingBuffer ring;
    std::vector<float> sink(32768);
    // Move both positions close to the end of the storage so the next frames wrap.
    ring.pushLiveFrames(sink.data(), sink.data(), 32760);
    ring.readOnConsumer(sink.data(), sink.data(), 32760);

    std::vector<float> l(20), r(20);
    for (int i = 0; i < 20; ++i) {
        l[i] = 0.01f * static_cast<float>(i);
        r[i] = -l[i];
    }
    ring.pushLiveFrames(l.data(), r.data(), 20);
    // The value 9 does not occur in the queued frames, so an element that still holds it was not
    // written.
    std::vector<float> outL(512, 9.0f), outR(512, 9.0f);
    EXPECT_EQ(ring.readOnConsumer(outL.data(), outR.data(), 512), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(outL[i], l[i]);
        EXPECT_EQ(outR[i], r[i]);
    }
    EXPECT_EQ(outL[20], 9.0f) << "nothing beyond the queued frames is written";
    // The position counts all frames read so far, 32,760 + 20, and does not return to zero at the
    // wrap.
    EXPECT_EQ(ring.readPosition(), 32780u);
}

TEST(LiveInputRingBuffer, AFlushIsCarriedOutByTheConsumer) {
    LiveInputRingBuffer ring;
    std::vector<float> block(300, 0.5f);
    ring.pushLiveFrames(block.data(), block.data(), 300);
    ring.requestFlush();
    EXPECT_EQ(ring.queuedFrames(), 300u) << "the requesting thread moves no position";
    std::vector<float> out(512);
    // This read carries out the flush: it discards the 300 waiting frames and returns none of
    // them.
    EXPECT_EQ(ring.readOnConsumer(out.data(), out.data(), 512), 0u);
    ring.pushLiveFrames(block.data(), block.data(), 10);
    EXPECT_EQ(ring.readOnConsumer(out.data(), out.data(), 512), 10u) << "frames after the flush are kept";
}
