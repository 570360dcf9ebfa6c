/*
 * Follows gestures from the posting calls through the mailboxes to the engine and its tank. A post
 * replaces the pending payload of its kind, and collectPendingGestures() takes what is pending and
 * leaves the mailboxes empty; processAudio() does the same drain and applies the result. Pluck and
 * crash travel as single packed words in which zero means empty, while bow and pickups are stored
 * as fields with a dirty flag. Some tests write those members directly to show that the drain
 * checks values again, and one runs a writer thread against the drain.
 */
#include "support/tank_probe.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "instance_fixture.h"

namespace {

using namespace instance_test;
namespace gesture = brunmoor::plugin::gesture;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

TEST(GestureMailboxes, LatestPayloadWinsAndEachIsTakenOnce) {
    auto inst = makeInstance();
    inst->postPluck(0.2f, 0.3f, 1.0f);
    // Replaces the pluck above before anyone has taken it, so the first one is never seen.
    inst->postPluck(0.7f, 0.6f, 3.0f);
    inst->postSpringCrash(1.15f);
    inst->postBow(true, 0.4f, 0.5f);
    inst->postFingerDamp(true, 0.25f, 0.75f);
    // Pickup coordinates are clamped on the way in: 0.0 arrives as 0.05 and 1.0 as 0.95.
    inst->setPickupPositions(0.0, 1.0, 0.5, 0.5);
    inst->postHostTempo(25.0);

    auto g = inst->collectPendingGestures();
    ASSERT_TRUE(g.pluck && g.crash && g.bow && g.fingerDamp && g.pickups && g.tempoBpm);
    // Packing rounds the coordinates slightly, hence the tolerance, but keeps the velocity
    // exactly.
    EXPECT_NEAR(g.pluck->x, 0.7f, 1e-4);
    EXPECT_NEAR(g.pluck->y, 0.6f, 1e-4);
    EXPECT_EQ(g.pluck->velocity, 3.0f);
    EXPECT_FLOAT_EQ(g.crash->strength, 1.15f);
    EXPECT_TRUE(g.bow->active);
    EXPECT_FLOAT_EQ(g.bow->x, 0.4f);
    EXPECT_FLOAT_EQ(g.fingerDamp->y, 0.75f);
    EXPECT_FLOAT_EQ(g.pickups->xL, 0.05f);
    EXPECT_FLOAT_EQ(g.pickups->yL, 0.95f);
    EXPECT_FLOAT_EQ(g.pickups->xR, 0.5f);
    EXPECT_EQ(*g.tempoBpm, 25.0);

    const auto again = inst->collectPendingGestures();
    EXPECT_FALSE(again.pluck || again.crash || again.bow || again.fingerDamp || again.pickups || again.tempoBpm);
}

TEST(GestureMailboxes, NonFinitePayloadsNeverReachTheTank) {
    auto inst = makeInstance();
    inst->postPluck(0.5f, 0.5f, kNaNf);  // no strike
    inst->postSpringCrash(std::numeric_limits<float>::infinity());
    // Bow, finger and pickups are repaired one coordinate at a time, whereas a bad pluck, crash or
    // tempo is dropped whole. Here the NaN becomes the centre 0.5 and 0.9999 is clamped to 0.97;
    // for the finger, -4 becomes 0.02.
    inst->postBow(true, kNaNf, 0.9999f);
    inst->postFingerDamp(true, kNaNf, -4.0f);
    // A non-finite pickup coordinate falls back to its own default, 0.68, 0.32 or 0.71 below, and
    // the valid 0.5 beside it is kept.
    inst->setPickupPositions(kNaNf, 0.5, std::numeric_limits<double>::infinity(), kNaNf);
    inst->postHostTempo(kNaNf);
    auto g = inst->collectPendingGestures();
    EXPECT_FALSE(g.pluck.has_value());
    EXPECT_FALSE(g.crash.has_value());
    EXPECT_FALSE(g.tempoBpm.has_value());
    ASSERT_TRUE(g.bow && g.fingerDamp && g.pickups);
    EXPECT_EQ(g.bow->x, 0.5f);
    EXPECT_FLOAT_EQ(g.bow->y, 0.97f);
    EXPECT_EQ(g.fingerDamp->x, 0.5f);
    EXPECT_FLOAT_EQ(g.fingerDamp->y, 0.02f);
    EXPECT_FLOAT_EQ(g.pickups->xL, 0.68f);
    EXPECT_FLOAT_EQ(g.pickups->yL, 0.5f);
    EXPECT_FLOAT_EQ(g.pickups->xR, 0.32f);
    EXPECT_FLOAT_EQ(g.pickups->yR, 0.71f);

    // A payload stored behind the writers' backs is sanitised by the drain too.
    inst->pickXL_ = kNaNf;
    inst->pickupsDirty_ = true;
    inst->bowX_ = kNaNf;
    inst->bowDirty_ = true;
    // packPluck stores the NaN velocity as given, so it is the drain that has to refuse this
    // pluck.
    inst->pluckMailbox_ = gesture::packPluck(0.5f, 0.5f, kNaNf);
    inst->crashMailbox_ = gesture::packCrash(0.05f);
    g = inst->collectPendingGestures();
    EXPECT_FLOAT_EQ(g.pickups->xL, 0.68f);
    EXPECT_EQ(g.bow->x, 0.5f);
    EXPECT_FALSE(g.pluck.has_value());
    ASSERT_TRUE(g.crash.has_value());
    EXPECT_FLOAT_EQ(g.crash->strength, 0.1f);  // clamped to 0.1..2.5
}

TEST(GestureMailboxes, TempoOutsideTheHostRangeIsDropped) {
    auto inst = makeInstance();
    // The first two lie just outside the accepted range; being dropped, they leave no pending
    // tempo, not a clamped one.
    for (double bpm : {19.9, 360.5, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
        inst->postHostTempo(bpm);
        EXPECT_FALSE(inst->collectPendingGestures().tempoBpm.has_value()) << bpm;
    }
    // Also when stored directly, the drain leaves the engine's tempo alone.
    inst->hostBpm_ = 400.0f;
    inst->bpmDirty_ = true;
    float out[64];
    inst->processAudio(nullptr, nullptr, out, out, 0, 1, 64);
    EXPECT_EQ(inst->engine_.hostBpm(), 120.0);
    inst->postHostTempo(150.0);
    inst->processAudio(nullptr, nullptr, out, out, 0, 1, 64);
    EXPECT_EQ(inst->engine_.hostBpm(), 150.0);
}

TEST(GestureMailboxes, DrainRunsOnlyWithAudioAndMovesThePickups) {
    auto inst = makeInstance();
    inst->setPickupPositions(0.0, 1.0, 0.5, 0.5);
    float out[32] = {};
    inst->processAudio(nullptr, nullptr, out, out, 0, 2, 0);  // no samples: nothing drained
    // A null output pointer here, and a zero in place of the 2 on the next line, also return
    // before the drain. The gesture stays pending, so the next real block still gets it.
    inst->processAudio<float>(nullptr, nullptr, nullptr, out, 0, 2, 32);
    inst->processAudio(nullptr, nullptr, out, out, 0, 0, 32);
    EXPECT_TRUE(inst->pickupsDirty_.load());
    EXPECT_FLOAT_EQ(inst->engine_.pickXL(), 0.68f);

    inst->processAudio(nullptr, nullptr, out, out, 0, 2, 32);
    EXPECT_FALSE(inst->pickupsDirty_.load());
    EXPECT_FLOAT_EQ(inst->engine_.pickXL(), 0.05f);
    EXPECT_FLOAT_EQ(inst->engine_.pickYL(), 0.95f);
    EXPECT_FLOAT_EQ(inst->engine_.pickXR(), 0.5f);
    EXPECT_FLOAT_EQ(inst->engine_.pickYR(), 0.5f);
}

// A writer posts numbered gestures as fast as it can while the audio side
// takes them. Every pluck taken must be one whole posted gesture (its fields
// agree with each other), and none may be taken twice.
TEST(GestureMailboxes, OneShotGesturesArriveWholeAndOnceUnderConcurrentWriters) {
    auto inst = makeInstance();
    // The post number is sent as the velocity. Whole numbers up to 200,000 are exact in a float,
    // so the reader can recover k and work out which coordinates belong to it.
    constexpr int kPosts = 200000;
    std::atomic<bool> done{false};
    // Runs from 0.05 to just under 0.95 and repeats after 1000 posts; k = 500 gives 0.5.
    const auto coordOf = [](int k) { return 0.05f + 0.9f * static_cast<float>(k % 1000) / 1000.0f; };

    std::thread writer([&] {
        for (int k = 1; k <= kPosts; ++k) {
            inst->postPluck(coordOf(k), 1.0f - coordOf(k), static_cast<float>(k));
            // Just two strengths are ever posted, so any other value would show a damaged word.
            inst->postSpringCrash(static_cast<float>(k % 2 == 0 ? 0.5 : 2.0));
            // Pickups and bow add traffic on the flag-based paths; their values are not checked
            // here.
            inst->setPickupPositions(0.3, 0.3, 0.6, 0.6);
            inst->postBow(k % 3 != 0, 0.4f, 0.6f);
        }
        done = true;
    });

    int taken = 0;
    float lastVelocity = 0.0f;
    bool consistent = true, increasing = true;
    const auto check = [&](const brunmoor::plugin::PendingGestures& g) {
        if (g.pluck) {
            ++taken;
            const int k = static_cast<int>(g.pluck->velocity);
            // x and y must both match the number carried in the velocity. A pluck mixed from two
            // posts would, as a rule, disagree.
            consistent &= std::abs(g.pluck->x - coordOf(k)) < 1e-4f && std::abs(g.pluck->y - (1.0f - coordOf(k))) < 1e-4f;
            // Gaps are fine, since a newer post may overwrite an older one, but an equal or
            // smaller number would mean a pluck came twice or out of order.
            increasing &= g.pluck->velocity > lastVelocity;
            lastVelocity = g.pluck->velocity;
        }
        if (g.crash) consistent &= g.crash->strength == 0.5f || g.crash->strength == 2.0f;
    };
    float out[2][16];
    while (!done.load()) {
        check(inst->collectPendingGestures());
        // The real drain competes too, once the counted collect has taken a
        // pluck: until then nothing but the collect empties the mailbox, so
        // the last pluck posted is still there for the collect after the join.
        if (taken > 0) inst->processAudio(nullptr, nullptr, out[0], out[1], 0, 2, 16);
    }
    writer.join();
    // The writer has ended, so this collect takes whatever was left, and the mailbox must read
    // zero afterwards.
    check(inst->collectPendingGestures());
    EXPECT_TRUE(consistent);
    EXPECT_TRUE(increasing);  // also: no pluck was taken twice
    EXPECT_GT(taken, 0);
    EXPECT_EQ(inst->pluckMailbox_.load(), 0u);
}

// What the drain hands to the resonator, seen from the tank.
TEST(GestureMailboxes, DrainPlaysGesturesOnTheTank) {
    auto inst = makeInstance();
    const auto& tank = inst->engine_.tank();
    float out[2][8];
    // Processes a single sample, enough to trigger the drain, so the tank is inspected right after
    // the gesture is applied.
    const auto call = [&] { inst->processAudio(nullptr, nullptr, out[0], out[1], 0, 2, 1); };

    inst->postPluck(0.2f, 0.3f, 1.0f);
    inst->postPluck(0.7f, 0.6f, 2.0f);
    call();
    EXPECT_DOUBLE_EQ(inspect(tank).strikeForce(), 420.0 * 2.0);  // only the second pluck
    // The phase step is 1 / 134.4 for a pluck and 1 / 326.4 for the crash below, so it tells which
    // kind of strike the tank is playing.
    EXPECT_NEAR(inspect(tank).strikePhaseInc(), 1.0 / (0.0028 * 48000.0), 1e-12);

    inst->postSpringCrash(1.15f);
    call();
    EXPECT_NEAR(inspect(tank).strikeForce(), 1104.0, 1e-3);
    EXPECT_NEAR(inspect(tank).strikePhaseInc(), 1.0 / (0.0068 * 48000.0), 1e-12);
    const double forceAfterCrash = inspect(tank).strikeForce();
    call();  // taken once: the next call strikes nothing new
    EXPECT_EQ(inspect(tank).strikeForce(), forceAfterCrash);

    inst->postSpringCrash(1.15f);
    // Pluck and crash have separate mailboxes, so one drain takes both. The force of 420 * 1.5 =
    // 630 shows that the pluck is what remains.
    inst->postPluck(0.5f, 0.5f, 1.5f);
    call();
    EXPECT_DOUBLE_EQ(inspect(tank).strikeForce(), 420.0 * 1.5);  // the pluck replaces the crash

    inst->postBow(true, 0.3f, 0.4f);
    call();
    EXPECT_TRUE(inspect(tank).bowActive());
    EXPECT_NEAR(inspect(tank).bowTargetX(), 0.3, 1e-6);
    EXPECT_NEAR(inspect(tank).bowTargetY(), 0.4, 1e-6);
    inst->postBow(false, 0.0f, 0.0f);
    call();
    EXPECT_FALSE(inspect(tank).bowActive());

    inst->postFingerDamp(true, 0.4f, 0.6f);
    call();
    EXPECT_TRUE(inspect(tank).fingerActive());
    // This pointer is used again after the finger is lifted, so it has to refer to the tank's live
    // values, not to a copy. Lifting must bring all 1024 of them back to zero.
    const float* sigma = inspect(tank).fingerSigma();
    EXPECT_GT(*std::max_element(sigma, sigma + 1024), 1.0f);
    inst->postFingerDamp(false, 0.4f, 0.6f);
    call();
    EXPECT_FALSE(inspect(tank).fingerActive());
    EXPECT_EQ(*std::max_element(sigma, sigma + 1024), 0.0f);
}

TEST(GestureMailboxes, PackedOneShotWordsKeepTheirPayload) {
    // Both ends and the middle of the range are tried; the error from rounding a coordinate stays
    // within 2e-5.
    for (float x : {0.02f, 0.5f, 0.98f}) {
        const auto p = gesture::unpackPluck(gesture::packPluck(x, 1.0f - x, -2.5f));
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->x, x, 2e-5);
        EXPECT_NEAR(p->y, 1.0f - x, 2e-5);
        EXPECT_EQ(p->velocity, -2.5f);
    }
    EXPECT_NE(gesture::packPluck(0.0f, 0.0f, 0.0f), 0u);  // never mistaken for "empty"
    EXPECT_NE(gesture::packCrash(0.0f), 0u);
    EXPECT_EQ(gesture::unpackCrash(gesture::packCrash(1.15f))->strength, 1.15f);
    // A zero word unpacks to nothing, which is why packing zeros must still give a non-zero word.
    EXPECT_FALSE(gesture::unpackCrash(0).has_value());
    EXPECT_FALSE(gesture::unpackPluck(0).has_value());
}

}  // namespace
