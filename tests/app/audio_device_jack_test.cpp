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

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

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
    bool waitUntilReady() {
        if (!alive()) spawn();
        if (pid_ <= 0) return false;
        for (int attempt = 0; attempt < 50; ++attempt) {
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
    const auto status = engine->setupAudioDevice();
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
