// ctest-labels: jack
// The audio-device layer and the application's render callback against a
// real (dummy) JACK server, which each test starts and stops itself.
#include "app/app_audio_engine.h"
#include "platform/audio/audio_device.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

// Every blocking mutex lock taken in this program is counted per thread (the
// try-locks the render callback uses are not), so a test can see whether the
// device threads ever waited on one.
namespace {
thread_local std::uint64_t tBlockingLocks = 0;
using MutexLockFn = int (*)(pthread_mutex_t*);
MutexLockFn realMutexLock() {
    static MutexLockFn real = reinterpret_cast<MutexLockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
}  // namespace
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++tBlockingLocks;
    return realMutexLock()(mutex);
}

using brunmoor::app::AppAudioEngine;
using brunmoor::platform::AudioOutputStream;

namespace {

using namespace std::chrono_literals;

// A JACK server with the dummy driver at 48 kHz and 256-frame periods, under
// a name of its own so tests running side by side never share one. Clients
// of this process find it through JACK_DEFAULT_SERVER.
class DummyJackServer {
public:
    DummyJackServer() {
        name_ = "orvalis-test-" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        spawn();
    }
    ~DummyJackServer() {
        stop();
        ::unsetenv("JACK_DEFAULT_SERVER");
    }
    // Waits until a PortAudio output stream can be opened on the server; a
    // server that has gone away (it can, on a heavily loaded machine) is
    // started again first.
    // Starting a server takes well over a second when many tests start
    // theirs at once on a busy machine, so the wait is generous (bounded).
    bool waitUntilReady() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!alive()) spawn();
            if (pid_ <= 0) return false;
            AudioOutputStream probe;
            if (probe.open([](void*, float*, float*, std::size_t) noexcept {}, nullptr) &&
                probe.sampleRate() == 48000.0)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Opens `out` on the server, waiting for it again when an attempt fails.
    bool open(AudioOutputStream& out, brunmoor::platform::AudioRenderFn render, void* user) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (out.open(render, user)) return true;
            if (!waitUntilReady()) return false;
        }
        return false;
    }

private:
    // False once the server has exited (it is reaped here).
    bool alive() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    void spawn() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string args[] = {"jackd", "-n", name_, "-r", "-d", "dummy", "-r", "48000", "-p", "256"};
        char* argv[std::size(args) + 1] = {};
        for (std::size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
        if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string name_;
    pid_t pid_ = -1;
};

// The engine's own device set-up, tried again while the server is up: a
// busy server can turn one client's connection away, and PortAudio then
// lists no JACK device for that attempt.
AppAudioEngine::DeviceStatus setupOn(DummyJackServer& server, AppAudioEngine& engine) {
    auto status = engine.setupAudioDevice();
    for (int attempt = 1; attempt < 3 && !status.running && server.waitUntilReady(); ++attempt)
        status = engine.setupAudioDevice();
    return status;
}

struct CountingRender {
    AppAudioEngine* engine = nullptr;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> allocations{0};
    static void render(void* self, float* left, float* right, std::size_t n) noexcept {
        auto* c = static_cast<CountingRender*>(self);
        const auto before = orvalis::test::allocationCount();
        c->engine->renderAudioFrames(n, left, right);
        c->allocations += orvalis::test::allocationCount() - before;
        c->frames += n;
        c->calls += 1;
    }
};

}  // namespace

TEST(AudioDeviceOnJack, TwoSecondsOfCallbacksRunAtTheDeviceRate) {
    DummyJackServer server;
    ASSERT_TRUE(server.waitUntilReady()) << "PortAudio could not reach the dummy JACK server";
    struct Counter {
        std::atomic<std::uint64_t> frames{0}, calls{0};
        static void render(void* self, float* left, float* right, std::size_t n) noexcept {
            auto* c = static_cast<Counter*>(self);
            for (std::size_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
            c->frames += n;
            c->calls += 1;
        }
    } counter;
    AudioOutputStream out;
    ASSERT_TRUE(server.open(out, &Counter::render, &counter)) << out.failure();
    EXPECT_EQ(out.sampleRate(), 48000.0);
    ASSERT_TRUE(out.start()) << out.failure();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.close();
    EXPECT_FALSE(out.isRunning());
    const double rate = static_cast<double>(counter.frames.load()) / elapsed;
    // The dummy driver keeps time with a timer, not a sound card: on a
    // loaded machine it runs a little slow, never fast.
    EXPECT_GT(rate, 48000.0 * 0.6) << counter.calls.load() << " callbacks";
    EXPECT_LT(rate, 48000.0 * 1.1) << counter.calls.load() << " callbacks";
}

TEST(AudioDeviceOnJack, TheRenderCallbackOnTheDeviceThreadNeverAllocates) {
    DummyJackServer server;
    ASSERT_TRUE(server.waitUntilReady());
    auto engine = AppAudioEngine::tryCreate({});
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->recorder().start(48000.0));
    CountingRender counter;
    counter.engine = engine.get();
    AudioOutputStream out;
    ASSERT_TRUE(server.open(out, &CountingRender::render, &counter)) << out.failure();
    ASSERT_TRUE(out.start()) << out.failure();
    std::this_thread::sleep_for(2s);
    out.close();
    EXPECT_GT(counter.calls.load(), 10u);
    EXPECT_EQ(counter.allocations.load(), 0u);
    EXPECT_EQ(engine->recorder().recordedFrames(), counter.frames.load()) << "the take recorder heard every frame";
}

TEST(AudioDeviceOnJack, TheEnginePlaysAtTheDeviceRateAndTakesLiveInput) {
    DummyJackServer server;
    ASSERT_TRUE(server.waitUntilReady());
    auto engine = AppAudioEngine::tryCreate({});
    ASSERT_NE(engine, nullptr);
    const auto status = setupOn(server, *engine);
    ASSERT_TRUE(status.running) << status.failure;
    EXPECT_EQ(status.sampleRate, 48000.0);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(engine->playhead(), 0u) << "the stem is playing";

    ASSERT_EQ(engine->enableLiveInput(false), AppAudioEngine::LiveInputStart::On);
    const auto readBefore = engine->liveRing().readPosition();
    std::this_thread::sleep_for(1s);
    EXPECT_GT(engine->liveRing().readPosition(), readBefore + 2048) << "live input reaches the render callback";
    engine->stopLiveInput();
    engine->shutdownAudio();
    EXPECT_FALSE(engine->outputRunning());
}

TEST(AudioDeviceOnJack, WithoutAnyDeviceTheApplicationRunsSilentlyAndSaysWhy) {
    // No JACK server under this name; a machine without a sound card (as in
    // CI) then has no device at all.
    ::setenv("JACK_DEFAULT_SERVER", ("orvalis-test-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    auto engine = AppAudioEngine::tryCreate({});
    ASSERT_NE(engine, nullptr);
    const auto status = engine->setupAudioDevice();
    if (status.running) GTEST_SKIP() << "this machine has a hardware audio device";
    EXPECT_FALSE(status.failure.empty());
    EXPECT_EQ(engine->enableLiveInput(false), AppAudioEngine::LiveInputStart::NoInput);
    EXPECT_FALSE(engine->liveInputActive());
    engine->pumpAudioBlocksOffline(4800);
    EXPECT_EQ(engine->playhead(), 4800u) << "the engine still runs when driven by hand";
}

namespace {

// What the device threads did inside the engine's own callbacks.
struct DeviceThreadAudit {
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> locks{0};
    static void observe(void* self, bool entering) noexcept {
        thread_local std::size_t allocsAtEntry = 0;
        thread_local std::uint64_t locksAtEntry = 0;
        auto* a = static_cast<DeviceThreadAudit*>(self);
        if (entering) {
            allocsAtEntry = orvalis::test::allocationCount();
            locksAtEntry = tBlockingLocks;
            return;
        }
        a->allocations += orvalis::test::allocationCount() - allocsAtEntry;
        a->locks += tBlockingLocks - locksAtEntry;
        a->callbacks += 1;
    }
};

double sessionSeconds() {
    // bench/soak_jack.sh runs the same session for ten minutes.
    const char* env = std::getenv("ORVALIS_JACK_SOAK_SECONDS");
    return env ? std::max(1.0, std::atof(env)) : 3.0;
}

}  // namespace

TEST(AudioDeviceOnJack, AMusiciansSessionNeverAllocatesOrWaitsOnTheDeviceThreads) {
    {
        std::mutex probe;
        const std::uint64_t before = tBlockingLocks;
        std::lock_guard<std::mutex> hold(probe);
        ASSERT_EQ(tBlockingLocks, before + 1) << "the lock counter does not see std::mutex";
    }
    DummyJackServer server;
    ASSERT_TRUE(server.waitUntilReady());
    auto engine = AppAudioEngine::tryCreate({});
    ASSERT_NE(engine, nullptr);
    DeviceThreadAudit audit;
    engine->observeDeviceThreads(&DeviceThreadAudit::observe, &audit);
    const auto status = setupOn(server, *engine);
    ASSERT_TRUE(status.running) << status.failure;

    // Everything the bar does, over and over, while the device plays:
    // stems swapped, blind test and options, live input on and off, takes
    // started and taken, pause and play.
    const double seconds = sessionSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t takes = 0, liveStarts = 0;
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
        switch (step % 8) {
            case 0: engine->playBuiltInStem((step / 8) % 6); break;
            case 1: engine->setBlindTest(true, (step / 8) % 2 == 0); break;
            case 2: engine->setListeningOptionY((step / 8) % 3 == 0); break;
            case 3:
                if (engine->liveInputActive()) {
                    engine->stopLiveInput();
                } else if (engine->enableLiveInput(false) == AppAudioEngine::LiveInputStart::On) {
                    ++liveStarts;
                }
                break;
            case 4:
                if (step % 32 == 4) {
                    if (engine->recorder().isRecording()) {
                        takes += engine->recorder().takeOnMainThread().frames() > 0 ? 1 : 0;
                    } else {
                        ASSERT_TRUE(engine->recorder().start(engine->sampleRate()));
                    }
                }
                break;
            case 5: engine->setBlindTest(false, false); break;
            case 6: engine->setPlaying(false); break;
            default: engine->setPlaying(true); break;
        }
        std::this_thread::sleep_for(50ms);
    }
    engine->shutdownAudio();
    EXPECT_GT(audit.callbacks.load(), static_cast<std::uint64_t>(seconds * 10.0));
    EXPECT_GT(liveStarts, 0u);
    EXPECT_EQ(audit.allocations.load(), 0u) << audit.callbacks.load() << " callbacks";
    EXPECT_EQ(audit.locks.load(), 0u) << audit.callbacks.load() << " callbacks";
    std::printf("session %.0f s: %llu device callbacks, %llu takes, %llu live-input starts, %llu allocations, "
                "%llu blocking locks on the device threads\n",
                seconds, static_cast<unsigned long long>(audit.callbacks.load()),
                static_cast<unsigned long long>(takes), static_cast<unsigned long long>(liveStarts),
                static_cast<unsigned long long>(audit.allocations.load()),
                static_cast<unsigned long long>(audit.locks.load()));
}
