#include "platform/audio/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace brunmoor::platform {
namespace {

struct EncoderResources {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~EncoderResources() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

std::int32_t toInt24Msb(float s) {
    const double c = std::clamp(std::isfinite(s) ? static_cast<double>(s) : 0.0, -1.0, 1.0);
    const auto v = static_cast<std::int32_t>(std::lround(c * 8388607.0));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8);  // 24 bits, top-aligned in 32
}

bool drainPackets(EncoderResources& r, AVStream* stream) {
    for (;;) {
        const int got = avcodec_receive_packet(r.codec, r.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        av_packet_rescale_ts(r.packet, r.codec->time_base, stream->time_base);
        r.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(r.format, r.packet) < 0) return false;
    }
}

bool encode(const std::string& tempPath, const float* left, const float* right, std::size_t frames, int rate) {
    EncoderResources r;
    if (avformat_alloc_output_context2(&r.format, nullptr, "ipod", tempPath.c_str()) < 0 || !r.format)
        return false;
    r.format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* alac = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    if (!alac) return false;
    AVStream* stream = avformat_new_stream(r.format, nullptr);
    r.codec = avcodec_alloc_context3(alac);
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!stream || !r.codec || !r.frame || !r.packet) return false;

    r.codec->sample_fmt = AV_SAMPLE_FMT_S32P;
    r.codec->bits_per_raw_sample = 24;
    r.codec->sample_rate = rate;
    r.codec->time_base = AVRational{1, rate};
    r.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    av_channel_layout_default(&r.codec->ch_layout, 2);
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER) r.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(r.codec, alac, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(stream->codecpar, r.codec) < 0) return false;
    stream->time_base = r.codec->time_base;

    if (avio_open(&r.format->pb, tempPath.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(r.format, nullptr) < 0) return false;

    const std::size_t chunk = r.codec->frame_size > 0 ? static_cast<std::size_t>(r.codec->frame_size) : 4096;
    for (std::size_t pos = 0; pos < frames; pos += chunk) {
        const std::size_t n = std::min(chunk, frames - pos);
        av_frame_unref(r.frame);
        r.frame->nb_samples = static_cast<int>(n);
        r.frame->format = r.codec->sample_fmt;
        r.frame->sample_rate = rate;
        if (av_channel_layout_copy(&r.frame->ch_layout, &r.codec->ch_layout) < 0) return false;
        if (av_frame_get_buffer(r.frame, 0) < 0) return false;
        auto* outL = reinterpret_cast<std::int32_t*>(r.frame->data[0]);
        auto* outR = reinterpret_cast<std::int32_t*>(r.frame->data[1]);
        for (std::size_t i = 0; i < n; ++i) {
            outL[i] = toInt24Msb(left[pos + i]);
            outR[i] = toInt24Msb(right[pos + i]);
        }
        r.frame->pts = static_cast<std::int64_t>(pos);
        if (avcodec_send_frame(r.codec, r.frame) < 0 || !drainPackets(r, stream)) return false;
    }
    if (avcodec_send_frame(r.codec, nullptr) < 0 || !drainPackets(r, stream)) return false;
    if (av_write_trailer(r.format) < 0) return false;
    avio_flush(r.format->pb);
    if (r.format->pb->error < 0) return false;
    return avio_closep(&r.format->pb) >= 0;
}

}  // namespace

bool encodeAlacM4a(const std::filesystem::path& target, const float* left, const float* right,
                   std::size_t frames, int sampleRate) noexcept {
    try {
        if (!left || !right || frames == 0 || sampleRate < 1 || target.empty() || !target.has_filename())
            return false;
        const std::filesystem::path temp =
            target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()));
        if (!encode(temp.string(), left, right, frames, sampleRate)) {
            ::unlink(temp.c_str());
            return false;
        }
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            ::unlink(temp.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::platform
