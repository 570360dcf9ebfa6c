/*
 * Encodes one or two float channels into an audio file through FFmpeg. encodeAudioFile checks the
 * arguments, has encode() write a temporary file and renames that over the target. encode() sets
 * up muxer and encoder, then cuts the input into frames, converts each sample with store() and
 * lets drainPackets move finished packets to the muxer. The FFmpeg objects belong to one call;
 * calls share just the counter behind the temporary names.
 */
#include "platform/audio/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace brunmoor::platform {
namespace {

// The two strings are FFmpeg's own names, looked up at run time; an encoder absent from the
// installed FFmpeg makes encode() return false.
struct FormatChoice {
    const char* muxer;
    const char* encoder;
    int bitsPerRawSample;  // 0: the encoder's own
};

FormatChoice choiceFor(EncodedFormat f) {
    switch (f) {
        case EncodedFormat::AlacM4a: return {"ipod", "alac", 24};
        case EncodedFormat::AacM4a: return {"ipod", "aac", 0};
        case EncodedFormat::Flac: return {"flac", "flac", 24};
        case EncodedFormat::Mp3: return {"mp3", "libmp3lame", 0};
        case EncodedFormat::OggVorbis: return {"ogg", "libvorbis", 0};
        case EncodedFormat::Aiff: return {"aiff", "pcm_s16be", 0};
        case EncodedFormat::Caf: return {"caf", "pcm_s16le", 0};
        case EncodedFormat::Wav16: return {"wav", "pcm_s16le", 0};
    }
    return {"wav", "pcm_s16le", 0};
}

// Owns the FFmpeg objects of one encode, so each early return frees whatever exists by then; the
// free functions accept null.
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
            // Still open only when encode() left early: its last step closes the file and nulls
            // pb.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// The order of `preferred` decides, not the encoder's: float first, then 32-bit, then 16-bit. An
// encoder offering S16 and S32 gets S32, which leaves room for 24-bit content.
AVSampleFormat pickSampleFormat(const AVCodec* codec) {
    const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P,
                                        AV_SAMPLE_FMT_S32,  AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16};
    for (AVSampleFormat want : preferred)
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want) return want;
    return AV_SAMPLE_FMT_NONE;
}

// NaN and infinities become silence, since std::clamp passes NaN through and lround has no defined
// result for it.
double clampSample(float s) { return std::clamp(std::isfinite(s) ? static_cast<double>(s) : 0.0, -1.0, 1.0); }

// Stores sample i of channel c in the frame's format; 24-bit content sits
// in the top bits of a 32-bit word.
void store(AVFrame* frame, AVSampleFormat fmt, int channels, int c, int i, float s, int bits) {
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    std::uint8_t* base = frame->data[planar ? c : 0];
    // Packed formats interleave the channels in plane 0: sample 3 of channel 1 in stereo lands at
    // 3 * 2 + 1 = 7.
    const int index = planar ? i : i * channels + c;
    switch (fmt) {
        case AV_SAMPLE_FMT_FLTP: case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(base)[index] = static_cast<float>(clampSample(s));
            break;
        case AV_SAMPLE_FMT_S32P: case AV_SAMPLE_FMT_S32: {
            // For 24 bits, 0.5 gives 4194304, and shifted up by 8 it is stored as 1073741824. The
            // shift is done unsigned because the value may be negative.
            const auto v = static_cast<std::int32_t>(std::lround(clampSample(s) * 8388607.0));
            reinterpret_cast<std::int32_t*>(base)[index] =
                bits == 24 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8)
                           : static_cast<std::int32_t>(std::lround(clampSample(s) * 2147483647.0));
            break;
        }
        default:
            // Only the two S16 formats reach this branch, as pickSampleFormat returns no others.
            // The range is symmetric: -1.0 gives -32767.
            reinterpret_cast<std::int16_t*>(base)[index] =
                static_cast<std::int16_t>(std::lround(clampSample(s) * 32767.0));
            break;
    }
}

// Run after each frame sent, so the encoder has room for the next one. EAGAIN (more input wanted)
// and EOF (flushed) are the normal ends of the loop.
bool drainPackets(EncoderResources& r, AVStream* stream) {
    for (;;) {
        const int got = avcodec_receive_packet(r.codec, r.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The muxer may have replaced the stream's time base while writing the header, so time
        // stamps are converted from the encoder's.
        av_packet_rescale_ts(r.packet, r.codec->time_base, stream->time_base);
        r.packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank for reuse.
        if (av_interleaved_write_frame(r.format, r.packet) < 0) return false;
    }
}

bool encode(const std::string& tempPath, EncodedFormat format, const float* left, const float* right,
            std::size_t frames, int rate, int channels) {
    const FormatChoice choice = choiceFor(format);
    EncoderResources r;
    if (avformat_alloc_output_context2(&r.format, nullptr, choice.muxer, tempPath.c_str()) < 0 || !r.format)
        return false;
    r.format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
    if (!codec) return false;
    AVStream* stream = avformat_new_stream(r.format, nullptr);
    r.codec = avcodec_alloc_context3(codec);
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!stream || !r.codec || !r.frame || !r.packet) return false;

    const AVSampleFormat fmt = pickSampleFormat(codec);
    if (fmt == AV_SAMPLE_FMT_NONE) return false;
    r.codec->sample_fmt = fmt;
    if (choice.bitsPerRawSample) r.codec->bits_per_raw_sample = choice.bitsPerRawSample;
    r.codec->sample_rate = rate;
    // One tick per sample, so a frame's time stamp is simply its start position in the input.
    r.codec->time_base = AVRational{1, rate};
    r.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format == EncodedFormat::AacM4a || format == EncodedFormat::Mp3 || format == EncodedFormat::OggVorbis)
        r.codec->bit_rate = 192000;
    av_channel_layout_default(&r.codec->ch_layout, channels);
    // Such containers keep the codec's setup data in their header, not in the packets; the encoder
    // must know before it is opened.
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER) r.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(r.codec, codec, nullptr) < 0) return false;
    // Copied after avcodec_open2, which fills in the setup data the header needs.
    if (avcodec_parameters_from_context(stream->codecpar, r.codec) < 0) return false;
    stream->time_base = r.codec->time_base;

    if (avio_open(&r.format->pb, tempPath.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(r.format, nullptr) < 0) return false;

    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    const bool smallLast = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const std::size_t chunk =
        r.codec->frame_size > 0 && !variable ? static_cast<std::size_t>(r.codec->frame_size) : 4096;
    const int bits = r.codec->bits_per_raw_sample;
    for (std::size_t pos = 0; pos < frames; pos += chunk) {
        // With a frame size of 1024 and neither capability, 2500 input frames are sent as 1024,
        // 1024, and 452 followed by 572 zeros.
        const std::size_t n = std::min(chunk, frames - pos);
        // Codecs with a fixed frame size get a last frame padded with silence.
        const std::size_t frameLength = (variable || smallLast || r.codec->frame_size <= 0) ? n : chunk;
        // The encoder may still hold the previous buffer, so each round drops it and allocates a
        // new one. Unref also clears the fields, and av_frame_get_buffer needs length, format and
        // layout set first.
        av_frame_unref(r.frame);
        r.frame->nb_samples = static_cast<int>(frameLength);
        r.frame->format = fmt;
        r.frame->sample_rate = rate;
        if (av_channel_layout_copy(&r.frame->ch_layout, &r.codec->ch_layout) < 0) return false;
        if (av_frame_get_buffer(r.frame, 0) < 0) return false;
        for (std::size_t i = 0; i < frameLength; ++i)
            for (int c = 0; c < channels; ++c) {
                const float s = i < n ? (c == 0 ? left[pos + i] : right[pos + i]) : 0.0f;
                store(r.frame, fmt, channels, c, static_cast<int>(i), s, bits);
            }
        r.frame->pts = static_cast<std::int64_t>(pos);
        if (avcodec_send_frame(r.codec, r.frame) < 0 || !drainPackets(r, stream)) return false;
    }
    // A null frame makes the encoder hand over what it has held back; this must precede the
    // trailer.
    if (avcodec_send_frame(r.codec, nullptr) < 0 || !drainPackets(r, stream)) return false;
    if (av_write_trailer(r.format) < 0) return false;
    // Writes are buffered, so a full disk may show up only here; the flush, the error field and
    // the close are all checked before the file counts as complete.
    avio_flush(r.format->pb);
    if (r.format->pb->error < 0) return false;
    return avio_closep(&r.format->pb) >= 0;
}

}  // namespace

bool encodeAudioFile(const std::filesystem::path& target, EncodedFormat format, const float* left,
                     const float* right, std::size_t frames, int sampleRate, int channels) noexcept {
    try {
        if (!left || frames == 0 || sampleRate < 1 || channels < 1 || channels > 2 || target.empty() ||
            !target.has_filename())
            return false;
        if (!right) right = left;
        // Process id and counter keep concurrent encodes apart. For kick.m4a in process 812 the
        // first name is .kick.tmp-812-0.m4a.
        static std::atomic<unsigned> counter{0};
        // The temporary name keeps the extension: some muxers check it.
        const std::filesystem::path temp =
            target.parent_path() / ("." + target.stem().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1)) + target.extension().string());
        if (!encode(temp.string(), format, left, right, frames, sampleRate, channels)) {
            ::unlink(temp.c_str());
            return false;
        }
        std::error_code ec;
        // Both names are in one folder, so the rename replaces the target in one step. The
        // error_code form does not throw, which leaves the chance to remove the temporary file.
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            ::unlink(temp.c_str());
            return false;
        }
        return true;
    } catch (...) {
        // Building paths and strings can throw, and an exception leaving a noexcept function would
        // end the program.
        return false;
    }
}

}  // namespace brunmoor::platform
