// FFmpeg, opened at run time: the game is compiled against FFmpeg's headers
// but does not link it, so its libraries (and their own large dependency
// closure) are loaded only when the first video is opened. The libraries are
// opened by the sonames of the headers' major versions, so what is loaded is
// what the code was built for.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <array>
#include <string>

// The five libraries, in the order they are opened (each after those it needs).
enum class EFfmpegLibrary
{
    Util,
    Resample,
    Scale,
    Codec,
    Format,
    Count
};

// Every FFmpeg function the video player calls, with the library it lives in.
#define QELBRIN_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(Util, avutil_version)                                                                                            \
    X(Util, av_malloc)                                                                                                 \
    X(Util, av_free)                                                                                                   \
    X(Util, av_freep)                                                                                                  \
    X(Util, av_dict_set)                                                                                               \
    X(Util, av_dict_free)                                                                                              \
    X(Util, av_frame_alloc)                                                                                            \
    X(Util, av_frame_free)                                                                                             \
    X(Util, av_frame_get_buffer)                                                                                       \
    X(Util, av_frame_unref)                                                                                            \
    X(Util, av_samples_alloc_array_and_samples)                                                                        \
    X(Util, av_get_bytes_per_sample)                                                                                   \
    X(Util, av_channel_layout_default)                                                                                 \
    X(Util, av_channel_layout_copy)                                                                                    \
    X(Util, av_channel_layout_uninit)                                                                                  \
    X(Util, av_gettime)                                                                                                \
    X(Util, av_usleep)                                                                                                 \
    X(Resample, swresample_version)                                                                                    \
    X(Resample, swr_alloc_set_opts2)                                                                                   \
    X(Resample, swr_init)                                                                                              \
    X(Resample, swr_convert)                                                                                           \
    X(Resample, swr_free)                                                                                              \
    X(Scale, swscale_version)                                                                                          \
    X(Scale, sws_getContext)                                                                                           \
    X(Scale, sws_getCachedContext)                                                                                     \
    X(Scale, sws_scale)                                                                                                \
    X(Scale, sws_freeContext)                                                                                          \
    X(Codec, avcodec_version)                                                                                          \
    X(Codec, av_packet_alloc)                                                                                          \
    X(Codec, av_packet_free)                                                                                           \
    X(Codec, av_packet_unref)                                                                                          \
    X(Codec, avcodec_find_decoder)                                                                                     \
    X(Codec, avcodec_alloc_context3)                                                                                   \
    X(Codec, avcodec_free_context)                                                                                     \
    X(Codec, avcodec_parameters_to_context)                                                                            \
    X(Codec, avcodec_open2)                                                                                            \
    X(Codec, avcodec_send_packet)                                                                                      \
    X(Codec, avcodec_receive_frame)                                                                                    \
    X(Codec, avcodec_flush_buffers)                                                                                    \
    X(Format, avformat_version)                                                                                        \
    X(Format, avio_alloc_context)                                                                                      \
    X(Format, avio_context_free)                                                                                       \
    X(Format, avformat_alloc_context)                                                                                  \
    X(Format, avformat_open_input)                                                                                     \
    X(Format, avformat_find_stream_info)                                                                               \
    X(Format, avformat_close_input)                                                                                    \
    X(Format, avformat_seek_file)                                                                                      \
    X(Format, av_seek_frame)                                                                                           \
    X(Format, av_read_frame)

struct SFfmpegFunctions
{
#define QELBRIN_FFMPEG_MEMBER(p_Library, p_Name) decltype(&::p_Name) p_Name = nullptr;
    QELBRIN_FFMPEG_FUNCTIONS(QELBRIN_FFMPEG_MEMBER)
#undef QELBRIN_FFMPEG_MEMBER
};

using FfmpegLibraryNames = std::array<std::string, size_t(EFfmpegLibrary::Count)>;

// The sonames matching the headers, e.g. "libavcodec.so.59".
FfmpegLibraryNames DefaultFfmpegLibraryNames();

// One set of opened libraries. Open is all or nothing: on any failure every
// library it opened is closed again and the error names the library (and the
// function, when one is missing).
class CFfmpegLibraries
{
public:
    CFfmpegLibraries() = default;
    ~CFfmpegLibraries();
    CFfmpegLibraries(const CFfmpegLibraries&) = delete;
    CFfmpegLibraries& operator=(const CFfmpegLibraries&) = delete;

    bool Open(const FfmpegLibraryNames& p_rNames, std::string& p_rError);
    bool IsOpen() const { return m_bOpen; }
    const SFfmpegFunctions& Functions() const { return m_Functions; }

private:
    void CloseAll();

    std::array<void*, size_t(EFfmpegLibrary::Count)> m_apHandles{};
    SFfmpegFunctions m_Functions;
    bool m_bOpen = false;
};

// The process's FFmpeg: opened by the first call (from any thread, once) and
// kept until exit. Null when it cannot be loaded; that is logged once, with
// the library that failed.
const SFfmpegFunctions* LoadFfmpeg();
// What LoadFfmpeg has loaded so far, without loading it (null before).
const SFfmpegFunctions* LoadedFfmpeg();
// Replaces the names LoadFfmpeg opens; has an effect only before its first call.
void SetFfmpegLibraryNamesBeforeLoad(const FfmpegLibraryNames& p_rNames);
