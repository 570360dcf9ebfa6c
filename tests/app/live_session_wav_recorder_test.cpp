/*
 * Drives the recorder through whole takes: start reserves room for 600 seconds at the chosen rate,
 * pushes append blocks, and taking the result stops the recording and hands the frames over. The
 * tests cover a take that fills up, a push that finds the mutex held and a start that gets no
 * memory. Capacity, recorded frames and the recording flag must agree after each of these, since a
 * later start or push depends on them.
 */
#include "app/live_session_wav_recorder.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using brunmoor::app::LiveSessionWavRecorder;

TEST(LiveSessionWavRecorder, RecordsAt48kHzForRatesBelow8kHz) {
    LiveSessionWavRecorder rec;
    // Each start follows the last one without a take in between and must still succeed. All three
    // rates fall back to 48 kHz, whose 600 seconds are 28,800,000 frames.
    for (const double rate : {0.0, 4000.0, -1.0}) {
        ASSERT_TRUE(rec.start(rate));
        EXPECT_EQ(rec.sampleRate(), 48000u) << rate;
        EXPECT_EQ(rec.capacityFrames(), 28800000u) << rate;
    }
    ASSERT_TRUE(rec.start(44100.0));
    EXPECT_EQ(rec.capacityFrames(), 26460000u);
}

TEST(LiveSessionWavRecorder, TheLastFittingPushIsCutAndTheNextEndsTheTake) {
    LiveSessionWavRecorder rec;
    ASSERT_TRUE(rec.start(8000.0));  // capacity 4,800,000 frames
    const std::uint64_t cap = rec.capacityFrames();
    // 513-frame blocks do not divide the capacity, so the last one is cut.
    std::vector<float> l(513, 0.5f), r(513, -0.5f);
    // Read after the blocks are built, so that their own allocations are not counted against the
    // pushes.
    const auto allocationsBefore = orvalis::test::allocationCount();
    std::uint64_t pushes = 0;
    while (rec.recordedFrames() + 513 <= cap) {
        rec.pushAudioBlockRealtime(l.data(), r.data(), 513);
        ++pushes;
    }
    EXPECT_EQ(orvalis::test::allocationCount(), allocationsBefore) << "pushing never allocates";
    // 9,356 whole blocks make 4,799,628 frames, which leaves room for 372 of the next 513.
    const std::uint64_t room = cap - rec.recordedFrames();
    rec.pushAudioBlockRealtime(l.data(), r.data(), 513);
    EXPECT_EQ(rec.recordedFrames(), cap) << "the last push appends only the " << room << " frames that fit";
    // Reaching the capacity does not end the take by itself; only a push that finds no room does.
    EXPECT_TRUE(rec.isRecording());
    rec.pushAudioBlockRealtime(l.data(), r.data(), 513);
    EXPECT_FALSE(rec.isRecording()) << "the first push after filling up ends the take";
    EXPECT_TRUE(rec.holdsFrames()) << "the full take is kept for saving";

    const auto take = rec.takeOnMainThread();
    EXPECT_EQ(take.frames(), cap);
    EXPECT_EQ(take.sampleRate, 8000u);
    EXPECT_EQ(take.left.back(), 0.5f);
    EXPECT_EQ(take.right.back(), -0.5f);
    EXPECT_FALSE(rec.holdsFrames());
}

TEST(LiveSessionWavRecorder, ABlockMeetingAHeldLockIsLostWhole) {
    LiveSessionWavRecorder rec;
    ASSERT_TRUE(rec.start(48000.0));
    std::vector<float> block(256, 0.25f);
    rec.pushAudioBlockRealtime(block.data(), nullptr, 256);
    {
        std::lock_guard<std::mutex> held(rec.mutexForTesting());
        // The push needs its own thread, because a std::mutex must not be locked or tried again by
        // the thread that holds it.
        std::thread audio([&] { rec.pushAudioBlockRealtime(block.data(), block.data(), 256); });
        // Joining inside the scope guarantees that the push met the held lock. A push that waited
        // for the lock would hang the test here.
        audio.join();  // returns at once although the lock is held
    }
    rec.pushAudioBlockRealtime(block.data(), block.data(), 100);
    const auto take = rec.takeOnMainThread();
    // 256 + 100: the block pushed in between left no frames and no gap of silence.
    EXPECT_EQ(take.frames(), 356u);
    EXPECT_EQ(take.right[0], 0.25f) << "a missing right channel records the left one";
    EXPECT_FALSE(rec.isRecording());
    rec.pushAudioBlockRealtime(block.data(), block.data(), 256);
    EXPECT_EQ(rec.recordedFrames(), 0u) << "nothing is recorded after the take was stopped";
}

TEST(LiveSessionWavRecorder, ATakeWhoseMemoryCannotBeHadDoesNotStart) {
    LiveSessionWavRecorder rec;
    {
        // The failure is confined to this scope, so the vector built below can allocate again.
        orvalis::test::ScopedAllocationFailure noMemory;
        EXPECT_FALSE(rec.start(48000.0));
    }
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(rec.capacityFrames(), 0u);
    std::vector<float> block(64, 0.5f);
    // Pushing after a failed start must be harmless, as there is no storage behind the recorder.
    rec.pushAudioBlockRealtime(block.data(), block.data(), 64);
    EXPECT_EQ(rec.recordedFrames(), 0u);
}

TEST(LiveSessionWavRecorder, EveryTakeGivesItsSixHundredSecondsOfStorageBack) {
    // REC pressed twice with no device running hears no frame at all; its
    // 230 MB must not stay behind until the next take.
    for (const std::size_t frames : {std::size_t(0), std::size_t(480)}) {
        LiveSessionWavRecorder rec;
        // At 48 kHz this reserves 28,800,000 frames of two 4-byte channels, about 230 MB.
        ASSERT_TRUE(rec.start(48000.0));
        // The extra element keeps data() pointing at real storage when frames is 0.
        std::vector<float> block(frames + 1, 0.1f);
        rec.pushAudioBlockRealtime(block.data(), block.data(), frames);
        EXPECT_EQ(rec.takeOnMainThread().frames(), frames);
        // Zero capacity shows that the storage left with the take, whether or not a frame was
        // recorded.
        EXPECT_EQ(rec.capacityFrames(), 0u) << frames << " frames";
        EXPECT_TRUE(rec.start(48000.0)) << "a new take starts after it";
    }
}
