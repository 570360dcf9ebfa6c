/*
 * Decodes a complete audio file or memory block into left and right float samples through FFmpeg.
 * The two public entry points check their input and describe it as a ByteSource; decodeGuarded
 * turns exceptions into a status and decodeSource runs the demuxer and decoder. FFmpeg pulls its
 * bytes through readPacket and seekPacket, which share the source's position, so the source has to
 * outlive the format context. The caller's DecodedAudio is replaced only when at least one sample
 * frame was decoded; with any other status it keeps its content.
 */
#include "platform/audio/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace brunmoor::platform {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Containers FFmpeg may pick; "mov" covers mp4 and m4a.
constexpr const char* kDemuxerWhitelist = "wav,aiff,mp3,flac,ogg,mov,mp4,m4a,caf";

// Needed besides the demuxer whitelist, because a permitted container can carry other codecs: AC-3
// inside a mov opens, but ends here as Unsupported.
bool codecAllowed(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S8: case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64LE: case AV_CODEC_ID_PCM_F64BE:
        case AV_CODEC_ID_PCM_ALAW: case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_MP3: case AV_CODEC_ID_FLAC: case AV_CODEC_ID_VORBIS: case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_AAC: case AV_CODEC_ID_ALAC:
            return true;
        default:
            return false;
    }
}

// Where the demuxer's bytes come from: a checked file descriptor or memory.
struct ByteSource {
    // Used only while data is null. The descriptor is borrowed: decodeAudioFile closes it after
    // the decode.
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    // Stays within 0..size: readPacket advances by no more than what is left, and seekPacket
    // refuses targets outside.
    std::int64_t pos = 0;
};

// Returns the number of bytes delivered, which may be fewer than asked for, or a negative AVERROR.
// With size 100000 and pos 65536, a request for 65536 bytes yields at most 34464, and once those
// are consumed the next call reports the end.
int readPacket(void* opaque, std::uint8_t* buf, int bufSize) {
    auto* src = static_cast<ByteSource*>(opaque);
    const std::int64_t left = src->size - src->pos;
    if (left <= 0) return AVERROR_EOF;
    const int want = static_cast<int>(std::min<std::int64_t>(left, bufSize));
    if (src->data) {
        std::memcpy(buf, src->data + src->pos, static_cast<std::size_t>(want));
        src->pos += want;
        return want;
    }
    for (;;) {
        // pread takes the position as an argument, so the descriptor's own offset plays no part
        // and seekPacket only has to change pos.
        const ssize_t n = ::pread(src->fd, buf, static_cast<std::size_t>(want), src->pos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;  // the file shrank: never read past what is there
        src->pos += n;
        return static_cast<int>(n);
    }
}

std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence) {
    auto* src = static_cast<ByteSource*>(opaque);
    // AVSEEK_FORCE is a flag or-ed into whence; left in, it would make each comparison below fail.
    whence &= ~AVSEEK_FORCE;
    // A size query, not a move: pos stays where it is.
    if (whence == AVSEEK_SIZE) return src->size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = src->pos;
    else if (whence == SEEK_END) base = src->size;
    else if (whence != SEEK_SET) return -1;
    const std::int64_t target = base + offset;
    // A target equal to size is valid and makes the next read report the end. A refused seek
    // leaves pos unchanged.
    if (target < 0 || target > src->size) return -1;
    src->pos = target;
    return target;
}

// The demuxer may open nothing beyond the bytes it was given (references in
// playlists, data references in QuickTime files).
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Owns the FFmpeg objects, so every early return in decodeSource releases what exists so far. The
// order matters: the format context still refers to io, so it is closed first.
struct Resources {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Resources() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        // With custom I/O this call leaves pb alone, which is why io is released separately below.
        if (format) avformat_close_input(&format);
        if (io) {
            // Freed through the context, since FFmpeg may have replaced the buffer that was first
            // allocated, and avio_context_free does not release it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// Planar formats keep one plane per channel, interleaved ones put all channels in plane 0. For
// stereo, channel 1, i = 3 this reads index 3 of plane 1 or index 3 * 2 + 1 = 7 of plane 0.
float sampleAt(const AVFrame* f, int channel, int i, bool planar, int channels) {
    const int index = planar ? i : i * channels + channel;
    const std::uint8_t* base = f->extended_data[planar ? channel : 0];
    switch (static_cast<AVSampleFormat>(f->format)) {
        case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P:
            // Unsigned bytes are centred on 128: 0 gives -1, 128 gives 0 and 255 gives about
            // 0.992.
            return (static_cast<float>(base[index]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P:
            return static_cast<float>(reinterpret_cast<const std::int16_t*>(base)[index]) / 32768.0f;
        case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
            return static_cast<float>(reinterpret_cast<const std::int32_t*>(base)[index] / 2147483648.0);
        case AV_SAMPLE_FMT_S64: case AV_SAMPLE_FMT_S64P:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(base)[index]) /
                                      9223372036854775808.0);
        case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP:
            // Float samples pass unscaled and unclipped, so values beyond +-1 can reach the
            // result.
            return reinterpret_cast<const float*>(base)[index];
        case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP:
            return static_cast<float>(reinterpret_cast<const double*>(base)[index]);
        default:
            return 0.0f;
    }
}

// Appends a decoded frame; false when its format left what the header said.
bool appendFrame(const AVFrame* f, int rate, int channels, std::size_t maxFrames, DecodedAudio& out) {
    if (f->sample_rate != rate || f->ch_layout.nb_channels != channels || f->nb_samples < 0) return false;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    if (fmt == AV_SAMPLE_FMT_NONE) return false;
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    // The subtraction is unsigned and relies on left.size() not exceeding maxFrames; capping n by
    // room keeps that true.
    const std::size_t room = maxFrames - out.left.size();
    const int n = static_cast<int>(std::min<std::size_t>(room, static_cast<std::size_t>(f->nb_samples)));
    for (int i = 0; i < n; ++i) {
        const float l = sampleAt(f, 0, i, planar, channels);
        out.left.push_back(l);
        // Mono is copied to the right, so both vectors always have equal length.
        out.right.push_back(channels > 1 ? sampleAt(f, 1, i, planar, channels) : l);
    }
    return true;
}

DecodeStatus decodeSource(ByteSource& source, DecodedAudio& result) {
    Resources r;
    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!ioBuffer) return DecodeStatus::OutOfMemory;
    r.io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &source, readPacket, nullptr, seekPacket);
    if (!r.io) {
        // No context has taken the buffer yet, so the destructor of Resources would not free it.
        av_free(ioBuffer);
        return DecodeStatus::OutOfMemory;
    }
    r.format = avformat_alloc_context();
    if (!r.format) return DecodeStatus::OutOfMemory;
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    r.format->io_open = refuseNestedOpen;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxerWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The URL is null because pb already supplies the bytes.
    const int opened = avformat_open_input(&r.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        r.format = nullptr;
        return opened == AVERROR(ENOMEM) ? DecodeStatus::OutOfMemory : DecodeStatus::Unsupported;
    }
    // Fills in stream parameters the header alone may not give, so it has to run before codecpar
    // is read.
    if (avformat_find_stream_info(r.format, nullptr) < 0) return DecodeStatus::DecodeError;

    const int stream = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return DecodeStatus::Unsupported;
    const AVCodecParameters* par = r.format->streams[stream]->codecpar;
    if (!codecAllowed(par->codec_id)) return DecodeStatus::Unsupported;
    const int rate = par->sample_rate;
    const int channels = par->ch_layout.nb_channels;
    if (rate < 1 || rate > kMaxDecodeSampleRate || channels < 1 || channels > 2) return DecodeStatus::BadHeader;

    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return DecodeStatus::Unsupported;
    r.codec = avcodec_alloc_context3(decoder);
    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.codec || !r.packet || !r.frame) return DecodeStatus::OutOfMemory;
    if (avcodec_parameters_to_context(r.codec, par) < 0) return DecodeStatus::DecodeError;
    r.codec->pkt_timebase = r.format->streams[stream]->time_base;
    if (avcodec_open2(r.codec, decoder, nullptr) < 0) return DecodeStatus::DecodeError;

    const auto maxFrames = static_cast<std::size_t>(static_cast<double>(rate) * kMaxDecodeSeconds);
    DecodedAudio out;
    out.sampleRate = rate;
    out.channels = channels;
    bool stop = false;
    // Drains every frame the decoder holds; stops at the length cap or when
    // the stream changes its format.
    auto drain = [&]() {
        for (;;) {
            const int got = avcodec_receive_frame(r.codec, r.frame);
            // Covers a decoder that wants more input, one that is fully flushed and a decoding
            // error; none of them sets stop, so the packet loop goes on.
            if (got < 0) return;
            const bool ok = appendFrame(r.frame, rate, channels, maxFrames, out);
            av_frame_unref(r.frame);
            // On a format change the frames gathered before it are kept and still returned as Ok.
            if (!ok || out.left.size() >= maxFrames) {
                stop = true;
                return;
            }
        }
    };
    while (!stop) {
        const int read = av_read_frame(r.format, r.packet);
        // End of file and read errors both end the loop, keeping what was decoded so far.
        if (read < 0) break;
        if (r.packet->stream_index == stream) {
            // A damaged packet is skipped, as players do; the rest still plays.
            if (avcodec_send_packet(r.codec, r.packet) >= 0) drain();
        }
        av_packet_unref(r.packet);
    }
    // A null packet tells the decoder that the input is over, which releases the frames it still
    // holds back.
    if (!stop && avcodec_send_packet(r.codec, nullptr) >= 0) drain();

    if (out.left.empty()) return DecodeStatus::Empty;
    result = std::move(out);
    return DecodeStatus::Ok;
}

DecodeStatus decodeGuarded(ByteSource& source, DecodedAudio& out) noexcept {
    // Damaged files are an expected input: FFmpeg's complaints about them are
    // not the user's business on the terminal.
    static const bool quiet = [] {
        // The level applies to the whole process; the static initialiser sets it once, on the
        // first decode.
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    try {
        return decodeSource(source, out);
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    } catch (...) {
        return DecodeStatus::DecodeError;
    }
}

}  // namespace

DecodeStatus decodeAudioFile(const std::filesystem::path& path, DecodedAudio& out) noexcept {
    if (path.empty()) return DecodeStatus::NotFound;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, before the regular-file
    // check can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DecodeStatus::NotFound;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Queries the open descriptor, not the path, so the checks apply to the same file that is read
    // later.
    if (::fstat(fd, &st) != 0) return DecodeStatus::NotFound;
    if (!S_ISREG(st.st_mode)) return DecodeStatus::NotRegular;
    if (st.st_size <= 0) return DecodeStatus::Empty;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxAudioFileBytes) return DecodeStatus::TooLarge;
    ByteSource source;
    source.fd = fd;
    source.size = st.st_size;
    return decodeGuarded(source, out);
}

// The block is read in place, so it must stay valid and unchanged until the call returns.
DecodeStatus decodeAudioMemory(const std::uint8_t* data, std::size_t size, DecodedAudio& out) noexcept {
    if (!data || size == 0) return DecodeStatus::Empty;
    if (size > kMaxAudioFileBytes) return DecodeStatus::TooLarge;
    ByteSource source;
    source.data = data;
    source.size = static_cast<std::int64_t>(size);
    return decodeGuarded(source, out);
}

}  // namespace brunmoor::platform
