#pragma once
// The computer's default audio output and input over PortAudio (which reaches
// ALSA, PulseAudio/PipeWire and JACK): float, non-interleaved, callback-driven.
//
// "Default" means the JACK server's ports while a JACK server runs, else the
// system's default device.
//
// A stream is opened on the main thread, then started; its callback runs on
// the device's own thread and must not allocate, lock or block. Without a
// device, open() fails and failure() says why: the owner runs silently.
// Objects of both classes stop and close their stream when destroyed.

#include <cstddef>
#include <string>

namespace brunmoor::platform {

// Fills `frames` samples of each channel. `right` is `left` on a mono device.
using AudioRenderFn = void (*)(void* user, float* left, float* right, std::size_t frames) noexcept;
// Receives `frames` captured samples per channel; `right` is `left` for a
// one-channel input.
using AudioCaptureFn = void (*)(void* user, const float* left, const float* right, std::size_t frames) noexcept;

class AudioOutputStream {
public:
    AudioOutputStream() = default;
    ~AudioOutputStream();
    AudioOutputStream(const AudioOutputStream&) = delete;
    AudioOutputStream& operator=(const AudioOutputStream&) = delete;

    // Opens the default output at its default rate, two channels where it has
    // them. Not started yet, so the owner can prepare for sampleRate() first.
    bool open(AudioRenderFn render, void* user) noexcept;
    bool start() noexcept;
    void close() noexcept;

    bool isOpen() const noexcept { return stream_ != nullptr; }
    bool isRunning() const noexcept { return running_; }
    double sampleRate() const noexcept { return sampleRate_; }
    const std::string& failure() const noexcept { return failure_; }

private:
    friend struct PortAudioCallbacks;
    void* stream_ = nullptr;
    bool sessionHeld_ = false;
    bool running_ = false;
    int channels_ = 0;
    double sampleRate_ = 0.0;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
    std::string failure_;
};

class AudioInputStream {
public:
    static constexpr unsigned long kFramesPerBuffer = 256;

    AudioInputStream() = default;
    ~AudioInputStream();
    AudioInputStream(const AudioInputStream&) = delete;
    AudioInputStream& operator=(const AudioInputStream&) = delete;

    // Opens the default input with 256-frame buffers, at `preferredRate`
    // when the device accepts it, else at its default rate. Not started yet,
    // so the owner can set up for sampleRate() first. False (with failure())
    // when there is no usable input.
    bool open(double preferredRate, AudioCaptureFn capture, void* user) noexcept;
    bool start() noexcept;
    void close() noexcept;

    bool isOpen() const noexcept { return stream_ != nullptr; }
    bool isRunning() const noexcept { return running_; }
    double sampleRate() const noexcept { return sampleRate_; }
    int channels() const noexcept { return channels_; }
    const std::string& failure() const noexcept { return failure_; }

private:
    friend struct PortAudioCallbacks;
    void* stream_ = nullptr;
    bool sessionHeld_ = false;
    bool running_ = false;
    int channels_ = 0;
    double sampleRate_ = 0.0;
    AudioCaptureFn capture_ = nullptr;
    void* user_ = nullptr;
    std::string failure_;
};

}  // namespace brunmoor::platform
