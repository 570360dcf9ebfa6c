/*
 * Plugin drives one plug-in object through four interface pointers to it, and Block owns audio
 * buffers together with the ProcessData that points into them. A test constructs a Plugin from a
 * module, checks ok(), calls start(), then passes a Block's data to processor->process and reads
 * the result from the Block's out. The module has to outlive the Plugin, whose destructor still
 * calls into the bundle. normalizedOf converts plain values without an instance, for tests that
 * build automation queues.
 */
#pragma once
// A component created from the loaded bundle and set up the way a DAW does:
// initialize, component handler, arrangements, processing set-up, activate.

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/parameter_table.h"
#include "vst3_test_host.h"

namespace vst3test {

class Plugin {
public:
    explicit Plugin(const LoadedModule& mod) {
        component = mod.create<Vst::IComponent>();
        if (component == nullptr) return;
        processor = queryAs<Vst::IAudioProcessor>(component);
        controller = queryAs<Vst::IEditController>(component);
        units = queryAs<Vst::IUnitInfo>(component);
    }
    // Stops and deactivates before terminate, the reverse of start(), and drops the component's
    // own reference last. The same calls are made when start() was not called, so the component
    // has to accept them without having been initialized.
    ~Plugin() {
        if (component == nullptr) return;
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
        units->release();
        controller->release();
        processor->release();
        component->release();
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ok() const { return component && processor && controller && units; }

    // The host's start-up sequence; false when any step is refused.
    bool start(double rate = 48000.0, int32 sampleSize = Vst::kSample32,
               Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo,
               Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo) {
        if (component->initialize(nullptr) != kResultOk) return false;
        // The handler is a member, so its address stays valid through the destructor body, where
        // the component is terminated and released.
        if (controller->setComponentHandler(&handler) != kResultOk) return false;
        if (processor->setBusArrangements(&in, 1, &out, 1) != kResultOk) return false;
        Vst::ProcessSetup setup{Vst::kRealtime, sampleSize, 4096, rate};
        if (processor->setupProcessing(setup) != kResultOk) return false;
        if (component->setActive(true) != kResultOk) return false;
        return processor->setProcessing(true) == kResultOk;
    }

    // Sets a parameter by its plain value through the controller.
    void setPlain(Vst::ParamID id, double plain) {
        controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
    }
    double plain(Vst::ParamID id) { return controller->normalizedParamToPlain(id, controller->getParamNormalized(id)); }

    RecordingHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IUnitInfo* units = nullptr;
};

// Stereo (or wider) audio buffers of one sample type and a ProcessData over them.
template <typename Sample>
struct Block {
    // The outer vectors get their final size before the channel pointers are taken. Growing a
    // channel later can leave its pointer stale, and a copied Block would still point into the
    // original's buffers.
    Block(int32 frames, int32 inChannels, int32 outChannels) : n(frames) {
        in.assign(static_cast<std::size_t>(inChannels), std::vector<Sample>(static_cast<std::size_t>(frames)));
        out.assign(static_cast<std::size_t>(outChannels), std::vector<Sample>(static_cast<std::size_t>(frames)));
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
        inBus.numChannels = inChannels;
        outBus.numChannels = outChannels;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = reinterpret_cast<Vst::Sample64**>(inPtrs.data());
            outBus.channelBuffers64 = reinterpret_cast<Vst::Sample64**>(outPtrs.data());
            data.symbolicSampleSize = Vst::kSample64;
        } else {
            inBus.channelBuffers32 = reinterpret_cast<Vst::Sample32**>(inPtrs.data());
            outBus.channelBuffers32 = reinterpret_cast<Vst::Sample32**>(outPtrs.data());
            data.symbolicSampleSize = Vst::kSample32;
        }
        data.processMode = Vst::kRealtime;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    // A deterministic test signal: two sines and a little noise-like ripple.
    void fillInput(int seed = 0) {
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i) {
                const double t = static_cast<double>(i) + 977.0 * seed;
                // Rounding through float gives a Block<double> exactly the input of a
                // Block<float>, so 32-bit and 64-bit renders can be compared. The channel index
                // shifts the phase and scales the second frequency, which keeps left and right
                // different.
                in[c][i] = static_cast<Sample>(static_cast<float>(0.4 * std::sin(0.031 * t + c) +
                                                                  0.2 * std::sin(0.173 * t * (1 + c))));
            }
    }

    int32 n;
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPtrs, outPtrs;
    Vst::AudioBusBuffers inBus{}, outBus{};
    Vst::ProcessData data{};
};

// The id doubles as the index into the metadata table, so it has to be a valid position there.
inline double normalizedOf(Vst::ParamID id, double plain) {
    return brunmoor::plugin::plainToNormalized(brunmoor::plugin::getParameterMetadata()[id], plain);
}

}  // namespace vst3test
