/*
 * Opens, starts and closes callback-driven PortAudio streams on the default output and input.
 * open() joins a process-wide PortAudio session counted under a mutex, chooses a device, fills in
 * the fields the callback will read, and registers a callback that gets the stream object as its
 * user pointer. start() and close() of both classes go through the same two helpers. A stream
 * object must stay at its address while open, and close() doubles as the clean-up after a failed
 * open().
 */
#include "platform/audio/audio_device.h"

#include <portaudio.h>

#include <mutex>

namespace brunmoor::platform {
namespace {

// PortAudio is initialised once for as long as any stream object needs it.
std::mutex gSessionMutex;
// Guarded by gSessionMutex. Going from 0 to 1 initialises PortAudio and going from 1 to 0
// terminates it, so with two streams the second open and the first close make neither call.
int gSessionUsers = 0;

// A true result must be matched by one releaseSession(); on false the count is unchanged and
// nothing is owed.
bool acquireSession(std::string& failure) {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    if (gSessionUsers == 0) {
        const PaError err = Pa_Initialize();
        if (err != paNoError) {
            failure = Pa_GetErrorText(err);
            return false;
        }
    }
    ++gSessionUsers;
    return true;
}

// A running JACK server is where the user's audio goes; otherwise the
// system's default device.
PaDeviceIndex defaultDevice(bool output) {
    const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (jack >= 0) {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(jack);
        const PaDeviceIndex d = api ? (output ? api->defaultOutputDevice : api->defaultInputDevice) : paNoDevice;
        // Without a JACK default for this direction the search falls through to the system's
        // device, which may be paNoDevice too; both open() methods test for that.
        if (d != paNoDevice) return d;
    }
    return output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
}

void releaseSession() {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    if (gSessionUsers > 0 && --gSessionUsers == 0) Pa_Terminate();
}

// Start and close are the same for both directions.
bool startStream(void* stream, bool& running, std::string& failure) noexcept {
    // No open stream: false, with the failure text left as it was.
    if (!stream) return false;
    if (running) return true;
    const PaError err = Pa_StartStream(static_cast<PaStream*>(stream));
    if (err != paNoError) {
        failure = Pa_GetErrorText(err);
        return false;
    }
    running = true;
    return true;
}

// Works on the caller's fields by reference and resets them, so a repeated call finds nothing to
// do. The session has its own flag because open() can fail after acquiring it and before a stream
// exists. The stream is closed before the session is released, since the release may terminate
// PortAudio.
void closeStream(void*& stream, bool& running, bool& sessionHeld) noexcept {
    if (stream) {
        auto* s = static_cast<PaStream*>(stream);
        // Pa_StopStream waits for pending buffers to finish, so the callback no longer uses the
        // owner's data afterwards.
        if (running) Pa_StopStream(s);
        Pa_CloseStream(s);
        stream = nullptr;
    }
    running = false;
    if (sessionHeld) {
        releaseSession();
        sessionHeld = false;
    }
}

}  // namespace

struct PortAudioCallbacks {
    static int output(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                      PaStreamCallbackFlags flags, void* self);
    static int input(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                     PaStreamCallbackFlags flags, void* self);
};

AudioOutputStream::~AudioOutputStream() { close(); }

int PortAudioCallbacks::output(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                               PaStreamCallbackFlags, void* self) {
    auto* s = static_cast<AudioOutputStream*>(self);
    // With paNonInterleaved the buffer is an array of channel pointers, not samples.
    auto** channels = static_cast<float**>(out);
    float* left = channels[0];
    float* right = s->channels_ > 1 ? channels[1] : channels[0];
    // The frame count can differ from call to call, as open() asks for
    // paFramesPerBufferUnspecified.
    s->render_(s->user_, left, right, frames);
    return paContinue;
}

bool AudioOutputStream::open(AudioRenderFn render, void* user) noexcept {
    close();
    failure_.clear();
    if (!render) return false;
    if (!acquireSession(failure_)) return false;
    sessionHeld_ = true;
    const PaDeviceIndex device = defaultDevice(true);
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1) {
        failure_ = "no audio output device";
        close();
        return false;
    }
    channels_ = info->maxOutputChannels >= 2 ? 2 : 1;
    sampleRate_ = info->defaultSampleRate > 0.0 ? info->defaultSampleRate : 48000.0;
    // Set before Pa_OpenStream, so the callback finds them whenever it first runs.
    render_ = render;
    user_ = user;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = paFloat32 | paNonInterleaved;
    params.suggestedLatency = info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    const PaError err = Pa_OpenStream(&stream, nullptr, &params, sampleRate_, paFramesPerBufferUnspecified,
                                      paNoFlag, &PortAudioCallbacks::output, this);
    if (err != paNoError) {
        failure_ = Pa_GetErrorText(err);
        close();
        return false;
    }
    stream_ = stream;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
    // The rate the stream really got replaces the requested one, since the owner prepares for
    // sampleRate().
    if (streamInfo && streamInfo->sampleRate > 0.0) sampleRate_ = streamInfo->sampleRate;
    return true;
}

bool AudioOutputStream::start() noexcept { return startStream(stream_, running_, failure_); }

void AudioOutputStream::close() noexcept { closeStream(stream_, running_, sessionHeld_); }

AudioInputStream::~AudioInputStream() { close(); }

int PortAudioCallbacks::input(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                              PaStreamCallbackFlags, void* self) {
    auto* s = static_cast<AudioInputStream*>(self);
    if (!in) return paContinue;
    auto* const* channels = static_cast<const float* const*>(in);
    const float* left = channels[0];
    const float* right = s->channels_ > 1 ? channels[1] : channels[0];
    s->capture_(s->user_, left, right, frames);
    return paContinue;
}

bool AudioInputStream::open(double preferredRate, AudioCaptureFn capture, void* user) noexcept {
    close();
    failure_.clear();
    if (!capture) return false;
    if (!acquireSession(failure_)) return false;
    sessionHeld_ = true;
    const PaDeviceIndex device = defaultDevice(false);
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    // A default rate is required here because it is the fallback when the preferred rate is
    // refused.
    if (!info || info->maxInputChannels < 1 || !(info->defaultSampleRate > 0.0)) {
        failure_ = "no audio input device";
        close();
        return false;
    }
    channels_ = info->maxInputChannels >= 2 ? 2 : 1;
    capture_ = capture;
    user_ = user;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = paFloat32 | paNonInterleaved;
    params.suggestedLatency = info->defaultLowInputLatency;
    // On a device with a 44,100 Hz default that refuses 48,000, a preferred 48,000 gives 44,100. A
    // preferred rate of zero or less goes straight to the default.
    sampleRate_ = preferredRate > 0.0 && Pa_IsFormatSupported(&params, nullptr, preferredRate) == paFormatIsSupported
                      ? preferredRate
                      : info->defaultSampleRate;
    PaStream* stream = nullptr;
    const PaError err = Pa_OpenStream(&stream, &params, nullptr, sampleRate_, kFramesPerBuffer, paNoFlag,
                                      &PortAudioCallbacks::input, this);
    if (err != paNoError) {
        failure_ = Pa_GetErrorText(err);
        close();
        return false;
    }
    stream_ = stream;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
    if (streamInfo && streamInfo->sampleRate > 0.0) sampleRate_ = streamInfo->sampleRate;
    return true;
}

bool AudioInputStream::start() noexcept { return startStream(stream_, running_, failure_); }

void AudioInputStream::close() noexcept { closeStream(stream_, running_, sessionHeld_); }

}  // namespace brunmoor::platform
