/*
 * Plays a video file into an engine texture and sends its sound to an audio output. A reader
 * thread sorts packets from the file into two queues, one decoder thread per queue empties them,
 * and the player's update calls pick the picture that is due and copy it into the bitmap. Packets
 * and pictures are allocated in Open and then circulate between pools and queues, with semaphores
 * counting room and supply, so a slow stage holds back the one before it. Closing clears the
 * running flag, wakes and joins the threads, then frees what they used.
 */
#include "media/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "media/ffmpeg_library.h"
#include "platform/log.h"
#include "platform/vantor_semaphore.h"
#include "platform/zun_file.h"
#include "render/engine/bitmap.h"
#include "render/engine/texture.h"

// Set by the player's constructor and cleared by its destructor if it still points to that player.
CVantorVideoLibav* g_pVideoPlayer = nullptr;
// The texture GetTexture made last, or -1 for none. The destructor compares it with its own
// texture to tell whether that is still there to release.
int32_t g_nCurrentVideoTexture = -1;

namespace
{
constexpr int32_t k_nSemaphoreMax = 0x7FFFFFFF;
constexpr int32_t k_nThreadStack = 1024;
constexpr int k_nIoBufferSize = 64 * 1024;

// FFmpeg's functions. Only called once Open has loaded FFmpeg: every FFmpeg
// object of a stream is made after that.
const SFfmpegFunctions& Av() { return *LoadedFfmpeg(); }

// FFmpeg reads the file through these: the file was opened by the file layer,
// which keeps only regular files (a FIFO or a device named like a video would
// block the opening thread).
int ReadVideoFile(void* p_pFile, uint8_t* p_pBuffer, int p_nSize)
{
    // A short read is passed on as it is. Zero bytes, whether from the end of the file or a read
    // error, is reported as end of file.
    const size_t nRead = std::fread(p_pBuffer, 1, size_t(p_nSize), static_cast<FILE*>(p_pFile));
    if (nRead == 0)
        return AVERROR_EOF;
    return int(nRead);
}

// Serves two requests: AVSEEK_SIZE asks for the file size and must leave the position alone, the
// others move the position and return the new one.
int64_t SeekVideoFile(void* p_pFile, int64_t p_nOffset, int p_nWhence)
{
    FILE* pFile = static_cast<FILE*>(p_pFile);
    if (p_nWhence == AVSEEK_SIZE)
    {
        struct stat St{};
        return ::fstat(fileno(pFile), &St) == 0 ? int64_t(St.st_size) : -1;
    }
    // AVSEEK_FORCE is a hint that FFmpeg may add to the origin. It is masked out because fseeko
    // knows just the plain SEEK_ values.
    if (::fseeko(pFile, off_t(p_nOffset), p_nWhence & ~AVSEEK_FORCE) != 0)
        return -1;
    return int64_t(::ftello(pFile));
}

// Indexed by the player's pixel format, so the 3 that CreateVideoPlayer sets selects BGR0. Open
// clamps the index to 0..5, which must be kept in step with the length of this table.
const AVPixelFormat s_aeOutputFormats[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB0,
                                           AV_PIX_FMT_BGR0,  AV_PIX_FMT_BGRA,  AV_PIX_FMT_RGBA};

// Clears the pointer as well, so FreeAll can run again, or run after an Open that failed before
// the semaphores were made.
void DeleteSemaphore(CVantorSemaphore*& p_rpSema)
{
    delete p_rpSema;
    p_rpSema = nullptr;
}

// An empty packet in a packet queue asks its decoder to give out what it
// holds and start afresh (end of file, or a rewind of a looping video).
bool IsDrainMarker(const AVPacket* p_pPacket) { return p_pPacket->data == nullptr && p_pPacket->size == 0; }
} // namespace

// ---------------------------------------------------------------------------
// Stream

SVideoStream::SVideoStream() = default;

// Close returns early when the stream is already closed, so FreeAll is called here too. Running it
// twice does no harm because it leaves pointers null and queues destroyed.
SVideoStream::~SVideoStream()
{
    Close();
    FreeAll();
}

// Releases whatever Open got as far as making, so it has to cope with any partly built state. The
// threads must have ended before it runs, since they use these objects without further checks.
void SVideoStream::FreeAll()
{
    // Without FFmpeg loaded no FFmpeg object was made: only the file and
    // the stream's own parts are released.
    const bool bFfmpeg = LoadedFfmpeg() != nullptr;
    auto FreeQueue = [bFfmpeg](SQueue<AVPacket*, LockingPolicyMutex>& p_rQueue) {
        // The capacity test skips queues that Create has not been called for yet.
        while (bFfmpeg && p_rQueue.Capacity() > 0 && p_rQueue.Count() > 0)
        {
            AVPacket* pPacket = p_rQueue.Pop();
            Av().av_packet_free(&pPacket);
        }
        p_rQueue.Destroy();
    };
    FreeQueue(m_PacketPool);
    FreeQueue(m_VideoPackets);
    FreeQueue(m_AudioPackets);
    m_AudioOutput.Destroy();
    DeleteSemaphore(m_pVideoPacketsSema);
    DeleteSemaphore(m_pAudioPacketsSema);
    DeleteSemaphore(m_pVideoSpaceSema);
    DeleteSemaphore(m_pAudioSpaceSema);
    DeleteSemaphore(m_pFreePicturesSema);
    if (bFfmpeg)
    {
        if (m_ppSamples != nullptr)
        {
            // The samples are one block held by the first array entry, so that block goes first
            // and the pointer array after it.
            Av().av_freep(&m_ppSamples[0]);
            Av().av_freep(&m_ppSamples);
        }
        Av().swr_free(&m_pResampler);
        Av().avcodec_free_context(&m_pAudioCodecContext);
        Av().sws_freeContext(m_pScaler);
        // sws_freeContext takes the pointer by value and cannot clear it, unlike the FFmpeg calls
        // around it that take its address.
        m_pScaler = nullptr;
        Av().av_frame_free(&m_pVideoFrame);
        Av().av_frame_free(&m_pAudioFrame);
        // Undisplayed pictures are moved to the free queue first, so one loop frees both kinds.
        while (m_ReadyPictures.Capacity() > 0 && m_ReadyPictures.Count() > 0)
            m_FreePictures.Push(m_ReadyPictures.Pop());
        while (m_FreePictures.Capacity() > 0 && m_FreePictures.Count() > 0)
        {
            AVFrame* pPicture = m_FreePictures.Pop();
            Av().av_frame_free(&pPicture);
        }
        Av().avcodec_free_context(&m_pVideoCodecContext);
        // Order matters from here: the format context reads through the I/O context, and that
        // reads through the file, so they are released in this order.
        Av().avformat_close_input(&m_pFormat);
        if (m_pIo != nullptr)
        {
            // Closing the input leaves a caller's own I/O context alone, and avio_context_free
            // does not free the buffer. It is freed through the context because FFmpeg may have
            // replaced the one Open allocated.
            Av().av_freep(&m_pIo->buffer);
            Av().avio_context_free(&m_pIo);
        }
    }
    m_FreePictures.Destroy();
    m_ReadyPictures.Destroy();
    if (m_pFile != nullptr)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_pVideoCodec = m_pAudioCodec = nullptr;
    // Open's search for the first stream of each kind relies on -1 meaning that none has been
    // found.
    m_nVideoStream = m_nAudioStream = -1;
}

// Builds the whole pipeline and starts its threads last, so that they find it complete. A failure
// at any step goes through Fail, which frees the parts made so far; missing sound output is the
// exception and leaves a silent video.
bool SVideoStream::Open(const char* p_szFile, bool p_bWithSound, int32_t p_nPixelFormat)
{
    Close();
    FreeAll();
    m_bRunning = 0;
    m_bClosed = 0;
    m_bWaitFirstPicture = 1;
    m_bFinished = 0;
    m_bEndOfFile = 0;
    m_bReaderEnded = 0;
    m_bAudioDone = 0;
    m_bWithAudio = p_bWithSound ? 1 : 0;
    // A negative start makes the next UpdateWallClock set the clock's origin anew.
    m_nWallStart = -1;
    m_dClockOrigin = 0.0;
    m_fPlayTime = 0.0f;
    m_fWallClock = 0.0f;
    m_nLastTimestamp = -1;
    m_nNextPictureTimestamp = 0;
    m_AudioOutput.m_fLastTimestamp = 0.0f;
    m_nPresentedCount = 0;
    m_nDecodedCount = 0;
    m_nPresentedTimestamp = -1;
    m_nOutPixelFormat = s_aeOutputFormats[std::clamp(p_nPixelFormat, 0, 5)];
    // Marks the stream closed after freeing it, so a later Close returns at once and does not
    // touch the deleted semaphores.
    auto Fail = [this](const char* p_szWhy, const char* p_szFile) {
        DebugPrint("Video: %s: %s\n", p_szWhy, p_szFile);
        FreeAll();
        m_bClosed = 1;
        m_bWithAudio = 0;
        return false;
    };
    if (p_szFile == nullptr)
        return Fail("no file", "");
    // FFmpeg is loaded with the first video; without it no video opens.
    if (LoadFfmpeg() == nullptr)
        return Fail("FFmpeg is not available for", p_szFile);

    // Only a regular local file, read through our own I/O: nothing in a
    // container can send the reader to another file or protocol.
    std::string sResolved;
    m_pFile = OpenResolvedFile(p_szFile, "rb", false, true, sResolved);
    if (m_pFile == nullptr)
        return Fail("cannot open", p_szFile);
    auto* pIoBuffer = static_cast<uint8_t*>(Av().av_malloc(k_nIoBufferSize));
    if (pIoBuffer != nullptr)
        m_pIo = Av().avio_alloc_context(pIoBuffer, k_nIoBufferSize, 0, m_pFile, ReadVideoFile, nullptr, SeekVideoFile);
    if (m_pIo == nullptr)
    {
        // Without a context the buffer still belongs to this function. Once the context exists,
        // FreeAll releases both.
        Av().av_free(pIoBuffer);
        return Fail("out of memory for", p_szFile);
    }
    m_pFormat = Av().avformat_alloc_context();
    if (m_pFormat == nullptr)
        return Fail("out of memory for", p_szFile);
    // Has to be set before the input is opened, otherwise FFmpeg would open the path by itself.
    m_pFormat->pb = m_pIo;
    AVDictionary* pOptions = nullptr;
    Av().av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    const int nOpen = Av().avformat_open_input(&m_pFormat, p_szFile, nullptr, &pOptions);  // outside-file: FFmpeg reads through OpenResolvedFile's I/O context
    Av().av_dict_free(&pOptions);
    if (nOpen < 0)
    {
        m_pFormat = nullptr; // freed by the failed open
        return Fail("cannot open", p_szFile);
    }
    if (Av().avformat_find_stream_info(m_pFormat, nullptr) < 0)
        return Fail("cannot read the stream information of", p_szFile);

    // Keeps the first video and the first audio stream. Further ones are reported, and Run later
    // drops their packets.
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i)
    {
        const AVCodecParameters* pParams = m_pFormat->streams[i]->codecpar;
        if (pParams->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            if (m_nVideoStream < 0)
                m_nVideoStream = int32_t(i);
            else
                DebugPrint("WARN: File have multiple video streams, using the first one...\n");
        }
        else if (pParams->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            if (m_nAudioStream < 0)
                m_nAudioStream = int32_t(i);
            else
                DebugPrint("WARN: File have multiple audio streams, using the first one...\n");
        }
    }
    if (m_nVideoStream < 0)
        return Fail("no video stream in", p_szFile);

    AVStream* pVideo = m_pFormat->streams[m_nVideoStream];
    m_pVideoCodec = Av().avcodec_find_decoder(pVideo->codecpar->codec_id);
    if (m_pVideoCodec == nullptr)
        return Fail("no decoder for the video of", p_szFile);
    m_pVideoCodecContext = Av().avcodec_alloc_context3(m_pVideoCodec);
    if (m_pVideoCodecContext == nullptr || Av().avcodec_parameters_to_context(m_pVideoCodecContext, pVideo->codecpar) < 0 ||
        Av().avcodec_open2(m_pVideoCodecContext, m_pVideoCodec, nullptr) < 0)
        return Fail("cannot open the video decoder of", p_szFile);
    // Seconds per timestamp unit: with a time base of 1/90000, a timestamp of 180000 is shown at
    // 2.0 seconds.
    m_dVideoTimeBase = av_q2d(pVideo->time_base);
    // The converter and the picture buffers below are made from this size and format, so they must
    // be known before the first picture is decoded.
    if (m_pVideoCodecContext->width <= 0 || m_pVideoCodecContext->height <= 0 ||
        m_pVideoCodecContext->pix_fmt == AV_PIX_FMT_NONE)
        return Fail("no picture size in", p_szFile);

    if (m_nAudioStream >= 0 && m_bWithAudio)
    {
        AVStream* pAudio = m_pFormat->streams[m_nAudioStream];
        m_pAudioCodec = Av().avcodec_find_decoder(pAudio->codecpar->codec_id);
        if (m_pAudioCodec != nullptr)
            m_pAudioCodecContext = Av().avcodec_alloc_context3(m_pAudioCodec);
        // An audio decoder that cannot be opened fails the whole video, whereas an audio output
        // that cannot be set up further down just makes it silent.
        if (m_pAudioCodecContext == nullptr ||
            Av().avcodec_parameters_to_context(m_pAudioCodecContext, pAudio->codecpar) < 0 ||
            Av().avcodec_open2(m_pAudioCodecContext, m_pAudioCodec, nullptr) < 0)
            return Fail("cannot open the audio decoder of", p_szFile);
        m_dAudioTimeBase = av_q2d(pAudio->time_base);
    }
    else
        m_bWithAudio = 0;

    m_nOutWidth = m_pVideoCodecContext->width;
    m_nOutHeight = m_pVideoCodecContext->height;
    // The output keeps the size of the video, so at first this changes the pixel format alone.
    // OutputPicture replaces the converter when a frame arrives with another size or format.
    m_pScaler = Av().sws_getContext(m_nOutWidth, m_nOutHeight, m_pVideoCodecContext->pix_fmt, m_nOutWidth, m_nOutHeight,
                               AVPixelFormat(m_nOutPixelFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_pScaler == nullptr)
        return Fail("no picture conversion for", p_szFile);

    m_PacketPool.Create(k_nPoolPackets);
    m_VideoPackets.Create(k_nVideoPackets);
    m_AudioPackets.Create(k_nAudioPackets);
    // These packets are reused for the whole playback: the reader takes one from the pool, a
    // decoder thread empties it and puts it back.
    for (int i = 0; i < k_nPoolPackets; ++i)
    {
        AVPacket* pPacket = Av().av_packet_alloc();
        if (pPacket == nullptr)
            return Fail("out of memory for", p_szFile);
        m_PacketPool.Push(pPacket);
    }
    m_pVideoFrame = Av().av_frame_alloc();
    m_pAudioFrame = Av().av_frame_alloc();
    m_FreePictures.Create(k_nPictures);
    m_ReadyPictures.Create(k_nPictures);
    if (m_pVideoFrame == nullptr || m_pAudioFrame == nullptr)
        return Fail("out of memory for", p_szFile);
    for (int i = 0; i < k_nPictures; ++i)
    {
        AVFrame* pPicture = Av().av_frame_alloc();
        if (pPicture == nullptr)
            return Fail("out of memory for", p_szFile);
        pPicture->format = m_nOutPixelFormat;
        pPicture->width = m_nOutWidth;
        pPicture->height = m_nOutHeight;
        // FFmpeg chooses the row alignment, so a row can be longer than its pixels. Present
        // therefore steps by linesize and not by width.
        if (Av().av_frame_get_buffer(pPicture, 0) < 0)
        {
            Av().av_frame_free(&pPicture);
            return Fail("out of memory for", p_szFile);
        }
        // From here on FreeAll finds the picture through the queue; before this push a failure has
        // to free it by hand.
        m_FreePictures.Push(pPicture);
    }
    m_pVideoPacketsSema = CreateVantorSemaphore(k_nSemaphoreMax);
    m_pAudioPacketsSema = CreateVantorSemaphore(k_nSemaphoreMax);
    m_pVideoSpaceSema = CreateVantorSemaphore(k_nSemaphoreMax);
    m_pAudioSpaceSema = CreateVantorSemaphore(k_nSemaphoreMax);
    m_pFreePicturesSema = CreateVantorSemaphore(k_nSemaphoreMax);

    // A video whose sound cannot play (no audio device, no format for its
    // channels) plays silent on the wall clock.
    if (m_bWithAudio && !SetupSound())
    {
        DebugPrint("Video: the sound of %s cannot play, the video plays without it\n", p_szFile);
        // Resampler parts that SetupSound may have made stay behind until FreeAll. With the flag
        // cleared below, no audio thread is created to use them.
        m_AudioOutput.Destroy();
        m_bWithAudio = 0;
    }

    // Must be set before the threads start, because their loops end as soon as they see it
    // cleared.
    m_bRunning = 1;
    // FFmpeg gives the duration in microseconds, so 90500000 becomes 90.5 seconds. An unknown
    // duration becomes 0.
    m_fDuration = m_pFormat->duration == AV_NOPTS_VALUE ? 0.0f : float(double(m_pFormat->duration) / 1000000.0);
    // One release per picture, so that the semaphore's count matches the number of pictures in the
    // free queue.
    for (int i = 0; i < k_nPictures; ++i)
        m_pFreePicturesSema->Release();

    m_pVideoWorker = new SVideoWorker(this);
    // The thread pointers are filled in before any thread starts, since Run reads them to join the
    // two decoder threads.
    m_pStreamThread = CreateVantorThread(k_nThreadStack, "VideoStreamWorker");
    m_pVideoThread = CreateVantorThread(k_nThreadStack, "VideoWorker");
    m_pStreamThread->SetWorker(this);
    m_pVideoThread->SetWorker(m_pVideoWorker);
    if (m_bWithAudio)
    {
        m_pAudioWorker = new SAudioWorker(this);
        m_pAudioThread = CreateVantorThread(k_nThreadStack, "AudioWorker");
        m_pAudioThread->SetWorker(m_pAudioWorker);
    }
    m_pStreamThread->Start();
    m_pVideoThread->Start();
    if (m_pAudioThread != nullptr)
        m_pAudioThread->Start();
    return true;
}

// Prepares the output, the sample buffer and the resampler from the opened audio decoder. On false
// the caller plays the video silently, and what was allocated here is left to FreeAll.
bool SVideoStream::SetupSound()
{
    if (!m_AudioOutput.Init(CVideoSoundOutput::k_nBufferCount))
        return false;
    const AVSampleFormat eIn = m_pAudioCodecContext->sample_fmt;
    int nBits = 16;
    AVSampleFormat eOut = AV_SAMPLE_FMT_S16;
    // 8-bit sound stays 8-bit and other sample formats, float included, become 16-bit. The output
    // is interleaved even where the decoder gives one plane per channel.
    if (eIn == AV_SAMPLE_FMT_U8 || eIn == AV_SAMPLE_FMT_U8P)
    {
        nBits = 8;
        eOut = AV_SAMPLE_FMT_U8;
    }
    m_nResampleFormat = eOut;
    const int nChannels = m_pAudioCodecContext->ch_layout.nb_channels;
    const int nRate = m_pAudioCodecContext->sample_rate;
    if (nChannels <= 0 || nRate <= 0 || eIn == AV_SAMPLE_FMT_NONE)
        return false;
    // Channel counts OpenAL has no format for are mixed down to stereo.
    m_nOutChannels = nChannels;
    // A 5.1 track first asks for 6 channels. If that is refused, the output and the resampler are
    // both set to 2.
    if (!m_AudioOutput.SetFormat(nBits, nChannels, nRate))
    {
        m_nOutChannels = 2;
        if (!m_AudioOutput.SetFormat(nBits, 2, nRate))
            return false;
    }
    // An alignment of 1 leaves no padding, so the byte count worked out in OutputSamples is
    // exactly what the buffer holds.
    if (Av().av_samples_alloc_array_and_samples(&m_ppSamples, nullptr, m_nOutChannels, k_nSampleCapacity, eOut, 1) < 0)
        return false;
    AVChannelLayout sIn{};
    // Some files give a channel count without saying which speakers they are for. The resampler
    // needs a real layout, so the usual one for that count is taken.
    if (m_pAudioCodecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        Av().av_channel_layout_default(&sIn, nChannels);
    else if (Av().av_channel_layout_copy(&sIn, &m_pAudioCodecContext->ch_layout) < 0)
        return false;
    AVChannelLayout sOut{};
    Av().av_channel_layout_default(&sOut, m_nOutChannels);
    // The rate is the same on both sides: just sample format and channel layout are converted, and
    // the length of the sound does not change.
    const int nAlloc = Av().swr_alloc_set_opts2(&m_pResampler, &sOut, eOut, nRate, &sIn, eIn, nRate, 0, nullptr);
    Av().av_channel_layout_uninit(&sIn);
    Av().av_channel_layout_uninit(&sOut);
    return nAlloc >= 0 && Av().swr_init(m_pResampler) >= 0;
}

// Stops the threads and frees the stream. Open leaves m_bClosed at 0 only on success, so past the
// first test the semaphores exist, and a second call does nothing.
void SVideoStream::Close()
{
    if (m_bClosed)
        return;
    m_fPlayTime = 0.0f;
    m_bFinished = 1;
    // Cleared before the semaphores are released. A thread woken earlier could find it still set
    // and go back to waiting with nobody left to wake it.
    m_bRunning = 0;
    m_bClosed = 1;
    m_bWaitFirstPicture = 0;
    // Every thread that can be blocked is woken; each sees running cleared.
    m_pFreePicturesSema->Release();
    m_pVideoSpaceSema->Release();
    m_pAudioSpaceSema->Release();
    m_pVideoPacketsSema->Release();
    m_pAudioPacketsSema->Release();
    // Joining the reader is enough to wait for the decoder threads too, because Run joins both
    // before it returns.
    if (m_pStreamThread != nullptr)
        m_pStreamThread->Join();
    DeleteVantorThread(m_pStreamThread);
    DeleteVantorThread(m_pVideoThread);
    DeleteVantorThread(m_pAudioThread);
    m_pStreamThread = m_pVideoThread = m_pAudioThread = nullptr;
    // Comes after the join, since the threads use the queues, codecs and semaphores until they
    // end.
    FreeAll();
}

// The reader thread: moves packets from the file to the decoder queues until the file ends without
// a loop or the stream is closed. It then waits for the decoder threads and deletes their worker
// objects.
void SVideoStream::Run()
{
    auto PushTo = [this](SQueue<AVPacket*, LockingPolicyMutex>& p_rQueue, CVantorSemaphore* p_pSpace,
                         CVantorSemaphore* p_pReady, AVPacket* p_pPacket) {
        // Blocks while the queue has no room, which keeps the reader from running far ahead of the
        // decoder.
        p_pSpace->Wait();
        if (!m_bRunning)
        {
            // Close released the semaphore to wake this thread, not to offer room. The packet goes
            // back to the pool, where FreeAll will find it.
            Av().av_packet_unref(p_pPacket);
            m_PacketPool.Push(p_pPacket);
            return;
        }
        p_rQueue.Push(p_pPacket);
        p_pReady->Release();
    };
    auto PushDrainMarkers = [&]() {
        // A packet from the pool was unreferenced before it was returned, so its data is null and
        // its size 0. That is what IsDrainMarker looks for.
        AVPacket* pVideo = m_PacketPool.Pop();
        PushTo(m_VideoPackets, m_pVideoSpaceSema, m_pVideoPacketsSema, pVideo);
        if (m_bWithAudio)
        {
            AVPacket* pAudio = m_PacketPool.Pop();
            PushTo(m_AudioPackets, m_pAudioSpaceSema, m_pAudioPacketsSema, pAudio);
        }
    };
    while (m_bRunning)
    {
        AVPacket* pPacket = m_PacketPool.Pop();
        if (Av().av_read_frame(m_pFormat, pPacket) < 0)
        {
            Av().av_packet_unref(pPacket);
            m_PacketPool.Push(pPacket);
            if (!m_bRunning)
                break;
            // The decoders give out their last pictures (and start afresh on a rewind).
            PushDrainMarkers();
            // The loop flag is read at each end of file, so a change made during playback counts
            // from the next end. If seeking to time 0 fails, a seek by frame number is tried, and
            // if both fail the video ends.
            if (m_bLoop && m_bRunning &&
                (Av().avformat_seek_file(m_pFormat, -1, INT64_MIN, 0, 0, 0) >= 0 ||
                 Av().av_seek_frame(m_pFormat, m_nVideoStream, -1000, AVSEEK_FLAG_FRAME) >= 0))
                continue;
            break;
        }
        // Empty packets are dropped here, because a decoder would take one for a drain marker and
        // flush in the middle of the stream.
        if (pPacket->stream_index == m_nVideoStream && pPacket->size > 0)
            PushTo(m_VideoPackets, m_pVideoSpaceSema, m_pVideoPacketsSema, pPacket);
        else if (m_bWithAudio && pPacket->stream_index == m_nAudioStream && pPacket->size > 0)
            PushTo(m_AudioPackets, m_pAudioSpaceSema, m_pAudioPacketsSema, pPacket);
        else
        {
            Av().av_packet_unref(pPacket);
            m_PacketPool.Push(pPacket);
        }
    }
    // Set before the two releases below. A decoder thread woken by them with an empty queue must
    // see it, or it would wait again for packets that never come.
    m_bEndOfFile = 1;
    m_pVideoPacketsSema->Release();
    m_pAudioPacketsSema->Release();
    // The worker objects are in use until their threads end, so the joins come before the deletes.
    if (m_pVideoThread != nullptr)
        m_pVideoThread->Join();
    if (m_pAudioThread != nullptr)
        m_pAudioThread->Join();
    delete m_pVideoWorker;
    delete m_pAudioWorker;
    m_pVideoWorker = nullptr;
    m_pAudioWorker = nullptr;
    // Set last, when both decoder threads are finished. The player reads it as a promise that no
    // further picture will be added.
    m_bReaderEnded = 1;
}

void SVideoWorker::Run() { m_pStream->RunVideoWorker(); }
void SAudioWorker::Run() { m_pStream->RunAudioWorker(); }

// The loop both decoder threads run: wait for a packet, decode it, hand it back to the pool. The
// packet semaphore has one release per queued packet and one more at the end of the file, and that
// last one finds the queue empty and ends the loop.
void SVideoStream::PumpPackets(SQueue<AVPacket*, LockingPolicyMutex>& p_rQueue, CVantorSemaphore* p_pPacketsSema,
                               CVantorSemaphore* p_pSpaceSema, int32_t p_nRoom,
                               void (SVideoStream::*p_pfnDecode)(AVPacket*))
{
    // Opens the queue to the reader, which cannot push anything before this.
    for (int i = 0; i < p_nRoom; ++i)
        p_pSpaceSema->Release();
    p_pPacketsSema->Wait();
    while (m_bRunning)
    {
        // A wake-up without a packet comes from the end of the file or from Close. Anything else
        // goes back to waiting.
        if (p_rQueue.Count() == 0)
        {
            if (m_bEndOfFile)
                break;
            p_pPacketsSema->Wait();
            continue;
        }
        AVPacket* pPacket = p_rQueue.Pop();
        (this->*p_pfnDecode)(pPacket);
        Av().av_packet_unref(pPacket);
        m_PacketPool.Push(pPacket);
        // Released after decoding, so the packet being decoded still counts against the room in
        // the queue.
        p_pSpaceSema->Release();
        p_pPacketsSema->Wait();
    }
}

void SVideoStream::RunVideoWorker()
{
    PumpPackets(m_VideoPackets, m_pVideoPacketsSema, m_pVideoSpaceSema, k_nVideoPackets, &SVideoStream::DecodeVideo);
}

// One packet can give no picture, one or several, so the decoder is emptied after each. A drain
// marker is sent as a null packet, which makes the decoder hand out the pictures it was holding
// back for reordering.
void SVideoStream::DecodeVideo(AVPacket* p_pPacket)
{
    const bool bDrain = IsDrainMarker(p_pPacket);
    // A packet the decoder refuses (damaged data) is skipped; the next ones may decode.
    if (Av().avcodec_send_packet(m_pVideoCodecContext, bDrain ? nullptr : p_pPacket) < 0 && !bDrain)
        return;
    while (m_bRunning && Av().avcodec_receive_frame(m_pVideoCodecContext, m_pVideoFrame) >= 0)
    {
        OutputPicture(m_pVideoFrame);
        Av().av_frame_unref(m_pVideoFrame);
    }
    // After a null packet the decoder accepts no more input until it is flushed. Without this a
    // looping video would stop at its first rewind.
    if (bDrain)
        Av().avcodec_flush_buffers(m_pVideoCodecContext);
}

// Converts a decoded frame into a free picture and queues it for Present. Frames without a usable
// size or format are dropped before a picture is taken.
void SVideoStream::OutputPicture(AVFrame* p_pFrame)
{
    if (p_pFrame->width <= 0 || p_pFrame->height <= 0 || p_pFrame->format < 0)
        return;
    // A picture whose size or format changed mid-stream is converted to the output size.
    m_pScaler = Av().sws_getCachedContext(m_pScaler, p_pFrame->width, p_pFrame->height, AVPixelFormat(p_pFrame->format),
                                     m_nOutWidth, m_nOutHeight, AVPixelFormat(m_nOutPixelFormat), SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (m_pScaler == nullptr)
        return;
    // Waits until Present gives a picture back. This ties decoding to display speed: when no
    // picture is free the packet queue fills up, and then the reader waits as well.
    m_pFreePicturesSema->Wait();
    if (!m_bRunning)
        return;
    AVFrame* pPicture = m_FreePictures.Pop();
    Av().sws_scale(m_pScaler, p_pFrame->data, p_pFrame->linesize, 0, p_pFrame->height, pPicture->data, pPicture->linesize);
    // Tries FFmpeg's best guess, then the frame's own timestamp, then one unit after the last
    // picture: following 512, a frame with no time gets 513.
    int64_t nTimestamp = p_pFrame->best_effort_timestamp;
    if (nTimestamp == AV_NOPTS_VALUE)
        nTimestamp = p_pFrame->pts;
    if (nTimestamp == AV_NOPTS_VALUE)
        nTimestamp = m_nNextPictureTimestamp;
    m_nNextPictureTimestamp = nTimestamp + 1;
    pPicture->pts = nTimestamp;
    // Present compares and shows pictures by the pts set above, so it must be filled in before the
    // picture is queued.
    m_ReadyPictures.Push(pPicture);
    ++m_nDecodedCount;
    // Cleared after the push, so the first UpdateWallClock finds this picture in the queue and can
    // take its time as the origin.
    m_bWaitFirstPicture = 0;
}

// Decodes until the sound packets end, then lets the output play what is still queued before it
// reports the sound as done.
void SVideoStream::RunAudioWorker()
{
    PumpPackets(m_AudioPackets, m_pAudioPacketsSema, m_pAudioSpaceSema, k_nAudioPackets, &SVideoStream::DecodeAudio);
    // The queued sound plays out, for at most what it lasts and a little
    // more; then the source stops (all its buffers count as processed) and
    // gives them back.
    const int64_t nLimit =
        Av().av_gettime() + int64_t((float(m_AudioOutput.GetQueuedCount()) * 0.2f + k_fDrainLimit) * 1000000.0f);
    // Each queued buffer allows 0.2 seconds: with 4 left the wait is at most 0.8 seconds plus
    // k_fDrainLimit. The limit keeps a source that has stalled from holding up the end of the
    // video.
    while (m_bRunning && m_AudioOutput.GetQueuedCount() > 0 && Av().av_gettime() < nLimit)
    {
        if (m_AudioOutput.GetProcessedCount() > 0)
            m_AudioOutput.UnqueueOne();
        else
            Av().av_usleep(200);
    }
    m_AudioOutput.StopSource();
    // The processed count is tested as well, so the loop ends even if the source does not give all
    // its buffers back.
    while (m_AudioOutput.GetQueuedCount() > 0 && m_AudioOutput.GetProcessedCount() > 0)
        m_AudioOutput.UnqueueOne();
    // From now on GetPresentClock no longer follows the source by itself.
    m_bAudioDone = 1;
}

// Works as DecodeVideo does: the decoder is emptied after each packet, and a drain marker is
// followed by a flush so that a rewound file can be decoded again.
void SVideoStream::DecodeAudio(AVPacket* p_pPacket)
{
    const bool bDrain = IsDrainMarker(p_pPacket);
    if (Av().avcodec_send_packet(m_pAudioCodecContext, bDrain ? nullptr : p_pPacket) < 0 && !bDrain)
        return;
    while (m_bRunning && Av().avcodec_receive_frame(m_pAudioCodecContext, m_pAudioFrame) >= 0)
    {
        OutputSamples(m_pAudioFrame);
        Av().av_frame_unref(m_pAudioFrame);
    }
    if (bDrain)
        Av().avcodec_flush_buffers(m_pAudioCodecContext);
}

// Converts one decoded frame to the output format and queues it with its time. The waits in here
// run on the audio thread and also end when the stream is closed.
void SVideoStream::OutputSamples(AVFrame* p_pFrame)
{
    // Frames whose layout differs from what the resampler was made for are dropped.
    if (p_pFrame->ch_layout.nb_channels != m_pAudioCodecContext->ch_layout.nb_channels ||
        p_pFrame->format != m_pAudioCodecContext->sample_fmt || p_pFrame->sample_rate != m_pAudioCodecContext->sample_rate)
        return;
    const int nConverted = Av().swr_convert(m_pResampler, m_ppSamples, k_nSampleCapacity,
                                       const_cast<const uint8_t**>(p_pFrame->extended_data), p_pFrame->nb_samples);
    if (nConverted <= 0)
        return;
    // For 1024 stereo samples in 16 bits this is 2 * 2 * 1024 = 4096 bytes.
    const int nBytes = Av().av_get_bytes_per_sample(AVSampleFormat(m_nResampleFormat)) * m_nOutChannels * nConverted;
    // Polls with short sleeps until the output has a free buffer, which holds sound decoding to
    // playback speed.
    while (m_bRunning && !m_AudioOutput.HasFreeBuffer())
        Av().av_usleep(100);
    // Sound and picture start together, unless the first picture comes so
    // late that the reader fills the sound queue before it reaches it: the
    // reader would then wait on this worker for ever, so the sound starts
    // alone and the picture follows on its own time.
    while (m_bRunning && m_bWaitFirstPicture && !m_bEndOfFile && m_AudioPackets.Count() < k_nAudioPackets - 1)
        Av().av_usleep(100);
    if (!m_bRunning)
        return;
    int64_t nTimestamp = p_pFrame->best_effort_timestamp;
    if (nTimestamp == AV_NOPTS_VALUE)
        nTimestamp = p_pFrame->pts;
    // A frame without a timestamp gets the output's last one, so the clock does not fall back to
    // 0.
    const float fTimestamp = nTimestamp == AV_NOPTS_VALUE ? m_AudioOutput.m_fLastTimestamp.load()
                                                          : float(double(nTimestamp) * m_dAudioTimeBase);
    m_AudioOutput.Queue(m_ppSamples[0], nBytes, fTimestamp);
    // An OpenAL source that has run out of buffers stops and does not resume by itself, so
    // playback is checked after each queued buffer.
    m_AudioOutput.PlayIfStopped();
}

// Sets the time since playback began, counted from the first picture's own timestamp. Present asks
// for a new start when the video loops.
void SVideoStream::UpdateWallClock()
{
    const int64_t nNow = Av().av_gettime();
    if (m_nWallStart < 0)
    {
        // The clocks start at the first picture's time: a file's timestamps
        // need not start at 0 (a cut MP4, an MPEG-TS stream).
        m_nWallStart = nNow;
        m_dClockOrigin = 0.0;
        if (m_ReadyPictures.Count() > 0)
            m_dClockOrigin = std::max(0.0, double(m_ReadyPictures.Peek(0)->pts) * m_dVideoTimeBase);
    }
    // If the first picture has time 1.4 and the start was 0.5 seconds ago, the clock reads 1.9.
    // The times are subtracted as integers first, because a float could not hold the full
    // microsecond value.
    m_fWallClock = float(m_dClockOrigin + double(nNow - m_nWallStart) / 1000000.0);
}

// Chooses the time pictures are matched to: the sound's when it plays, so that picture and sound
// stay together, otherwise the wall clock's. UpdateWallClock has to be called first to bring the
// latter up to date.
float SVideoStream::GetPresentClock()
{
    if (!m_bWithAudio)
        return m_fWallClock;
    const float fAudio = m_AudioOutput.GetClock();
    // While the source plays it gives the time; when it starves or has
    // ended, the wall clock carries the pictures on.
    if (!m_bAudioDone && m_AudioOutput.IsPlaying())
        return fAudio;
    // If the sound stopped at 3.2 and the wall clock reads 3.5, the result is 3.5. Taking the
    // larger keeps the time from falling behind the sound already heard.
    return std::max(fAudio, m_fWallClock);
}

// Shows the queued picture nearest to the given time and returns the ones it skips to the decoder.
// When the first picture is not due yet, the bitmap keeps what it shows.
void SVideoStream::Present(float p_fTime, int32_t p_nBitmap)
{
    AVFrame* pChosen = nullptr;
    const int32_t nReady = m_ReadyPictures.Count();
    if (nReady > 0)
    {
        AVFrame* pFirst = m_ReadyPictures.Peek(0);
        if (p_fTime >= float(double(pFirst->pts) * m_dVideoTimeBase))
        {
            if (pFirst->pts < m_nLastTimestamp)
            {
                // The video looped: the clocks start over.
                m_nWallStart = -1;
                m_fPlayTime = 0.0f;
            }
            m_nLastTimestamp = pFirst->pts;
            pChosen = m_ReadyPictures.Pop();
            while (m_ReadyPictures.Count() > 0)
            {
                AVFrame* pNext = m_ReadyPictures.Peek(0);
                // At time 1.00 with pictures at 0.92, 0.96, 1.00 and 1.04 the distances are 0.08,
                // 0.04, 0 and 0.04: the first two are skipped, the third is shown and the last
                // stays queued. On a tie the later picture wins.
                const double dChosen = std::fabs(double(pChosen->pts) * m_dVideoTimeBase - p_fTime);
                const double dNext = std::fabs(double(pNext->pts) * m_dVideoTimeBase - p_fTime);
                // A smaller timestamp belongs to the next round of a looping video and is left for
                // a later call, which restarts the clocks.
                if (pNext->pts < pChosen->pts || dNext > dChosen)
                    break;
                m_FreePictures.Push(pChosen);
                m_pFreePicturesSema->Release();
                pChosen = m_ReadyPictures.Pop();
            }
        }
    }
    m_pCurrentPicture = pChosen;
    if (pChosen != nullptr)
    {
        SarvelEngine::CBitmap* pBitmap = SarvelEngine::PeekBitmap(p_nBitmap);
        if (pBitmap != nullptr)
        {
            auto* pBits = static_cast<uint8_t*>(SarvelEngine::LockBitmap(p_nBitmap, 0, 0));
            if (pBits != nullptr)
            {
                // Row by row: each side has its own pitch.
                const uint32_t nRows = std::min<uint32_t>(pBitmap->m_nHeight, uint32_t(m_nOutHeight));
                // The copy is bounded by the bitmap's row, the picture's row and four bytes per
                // pixel. For three-byte formats the limit comes from the first two.
                const size_t nRowBytes =
                    std::min<size_t>(size_t(pBitmap->m_nRowPitch), size_t(std::abs(pChosen->linesize[0])));
                const size_t nCopy = std::min<size_t>(nRowBytes, size_t(m_nOutWidth) * 4);
                for (uint32_t y = 0; y < nRows; ++y)
                    std::memcpy(pBits + size_t(y) * pBitmap->m_nRowPitch,
                                pChosen->data[0] + ptrdiff_t(y) * pChosen->linesize[0], nCopy);
                SarvelEngine::UnlockBitmap(p_nBitmap, 0);
            }
        }
        // Counted even without a bitmap to copy into, so a video that plays unseen still runs to
        // its end.
        ++m_nPresentedCount;
        m_nPresentedTimestamp = pChosen->pts;
        // Pushed before the release, because the decoder thread pops a picture as soon as the
        // semaphore lets it through.
        m_FreePictures.Push(pChosen);
        m_pFreePicturesSema->Release();
        m_pCurrentPicture = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Player

CVantorVideoLibav::CVantorVideoLibav()
{
    g_pVideoPlayer = this;
}

// Closes the stream first, so its threads are gone before the texture and bitmap are released.
CVantorVideoLibav::~CVantorVideoLibav()
{
    m_Stream.Close();
    // A level close that came in between released the texture and reset
    // the current video texture: nothing of this player is left to release.
    if (m_nTexture >= 0 && g_nCurrentVideoTexture == m_nTexture)
    {
        g_nCurrentVideoTexture = -1;
        SarvelEngine::ReleaseTexture(m_nTexture);
        if (m_nBitmap >= 0 && SarvelEngine::PeekBitmap(m_nBitmap) != nullptr)
            SarvelEngine::ReleaseBitmap(m_nBitmap);
    }
    if (g_pVideoPlayer == this)
        g_pVideoPlayer = nullptr;
}

// Returns 1 on success and -2 when the stream cannot be opened. A video that opens but gets no
// texture still counts as a success.
int CVantorVideoLibav::Open(const char* p_szFile, int p_nWithSound, int p_nFit)
{
    (void)p_nFit;
    m_bPlaying = 1;
    // Handed over before the stream opens, because the reader thread starts inside that call and
    // may reach the end of a short file soon after.
    m_Stream.m_bLoop = m_bLoop;
    if (!m_Stream.Open(p_szFile, p_nWithSound != 0, m_nPixelFormat))
    {
        m_bPlaying = 0;
        return -2;
    }
    // Read back from the stream, since Open clears it when the file has no sound or the sound
    // cannot play.
    m_nWithSound = m_Stream.m_bWithAudio;
    m_nWidth = m_Stream.m_nOutWidth;
    m_nHeight = m_Stream.m_nOutHeight;
    GetTexture();
    return 1;
}

// Makes the bitmap and texture on the first call that has a valid size, and returns the same
// handle afterwards. A result of -1 means there is no texture.
int32_t CVantorVideoLibav::GetTexture()
{
    if (m_nTexture >= 0 || m_nWidth <= 0 || m_nHeight <= 0)
        return m_nTexture;
    // Without the engine's bitmap table (no renderer) the video plays unseen.
    if (SarvelEngine::GetBitmapTable() == nullptr)
        return -1;
    m_nBitmap = SarvelEngine::CreateBitmap(nullptr);
    if (m_nBitmap < 0)
        return -1;
    SarvelEngine::SBitmapDesc Desc;
    Desc.m_nHandle = m_nBitmap;
    Desc.m_nFlags = 5;
    Desc.m_nType = 1;
    Desc.m_nFormat = 2;
    Desc.m_nWidth = uint32_t(m_nWidth);
    Desc.m_nHeight = uint32_t(m_nHeight);
    Desc.m_nDepth = 1;
    Desc.m_nLevels = 1;
    Desc.m_nReserved = 0;
    Desc.m_fWidthScale = 1.0f;
    Desc.m_fHeightScale = 1.0f;
    if (!SarvelEngine::CreateBitmapResource(&Desc))
    {
        SarvelEngine::ReleaseBitmap(m_nBitmap);
        m_nBitmap = -1;
        return -1;
    }
    m_nTexture = SarvelEngine::CreateTexture(m_nBitmap);
    if (m_nTexture < 0)
        return -1;
    SarvelEngine::SetTextureFilter(m_nTexture, 2, 2, 0);
    // A black picture until the first one is shown.
    auto* pBits = static_cast<uint8_t*>(SarvelEngine::LockBitmap(m_nBitmap, 0, 0));
    if (pBits != nullptr)
    {
        // Clears by row pitch, which can be larger than the visible width, so the padding at the
        // end of each row is covered too.
        std::memset(pBits, 0, size_t(SarvelEngine::GetBitmap(m_nBitmap)->m_nRowPitch) * size_t(m_nHeight));
        SarvelEngine::UnlockBitmap(m_nBitmap, 0);
    }
    g_nCurrentVideoTexture = m_nTexture;
    return m_nTexture;
}

// Advances by the frame times the caller passes in, so the pictures follow game time and not the
// sound. UpdateByClock is the counterpart that follows the sound or the wall clock.
void CVantorVideoLibav::Update(float p_fDt)
{
    if (m_bPaused || m_Stream.m_bClosed)
        return;
    if (m_Stream.m_bWaitFirstPicture)
    {
        // A file that never gives a picture ends when its reader has.
        if (m_Stream.m_bReaderEnded)
            Close();
        return;
    }
    // Called here for the origin it sets: with an origin of 1.4 and 0.5 seconds played, the
    // picture for 1.9 is wanted.
    m_Stream.UpdateWallClock();
    m_Stream.m_fPlayTime += p_fDt;
    PresentOrEnd(float(m_Stream.m_dClockOrigin + double(m_Stream.m_fPlayTime)));
}

void CVantorVideoLibav::UpdateByClock()
{
    if (m_bPaused || m_Stream.m_bClosed || m_Stream.m_bFinished)
        return;
    // Until a picture is ready no clock is started, so slow opening or decoding does not make the
    // video skip its beginning.
    if (m_Stream.m_bWaitFirstPicture)
    {
        if (m_Stream.m_bReaderEnded)
            Close();
        return;
    }
    m_Stream.UpdateWallClock();
    PresentOrEnd(m_Stream.GetPresentClock());
}

// Shared last step of both update methods: shows what is due and closes the player once nothing
// more can come.
void CVantorVideoLibav::PresentOrEnd(float p_fTime)
{
    // The count tells whether this call showed a picture. If it did, closing waits for a later
    // call, so the last picture is not blanked in the same step.
    const int32_t nBefore = m_Stream.m_nPresentedCount;
    m_Stream.Present(p_fTime, m_nBitmap);
    // The end: the reader and decoders are done and every picture was shown.
    if (m_Stream.m_nPresentedCount == nBefore && m_Stream.m_bReaderEnded && m_Stream.m_ReadyPictures.Count() == 0)
    {
        Stop();
        Close();
    }
}

// Clears the playing flag and blacks out the bitmap. The stream and its threads carry on until
// Close.
void CVantorVideoLibav::Stop()
{
    m_bPlaying = 0;
    if (m_nBitmap >= 0 && SarvelEngine::PeekBitmap(m_nBitmap) != nullptr)
    {
        auto* pBits = static_cast<uint8_t*>(SarvelEngine::LockBitmap(m_nBitmap, 0, 0));
        if (pBits != nullptr)
        {
            std::memset(pBits, 0, size_t(SarvelEngine::GetBitmap(m_nBitmap)->m_nRowPitch) * size_t(m_nHeight));
            SarvelEngine::UnlockBitmap(m_nBitmap, 0);
        }
    }
}

// Ends the stream but keeps the texture and bitmap, which stay valid until the player is
// destroyed.
void CVantorVideoLibav::Close()
{
    m_bPlaying = 0;
    m_Stream.Close();
}

void CVantorVideoLibav::SetLoop(bool p_bLoop)
{
    CVantorVideo::SetLoop(p_bLoop);
    // Passed on at once, as the reader thread looks at the stream's copy and not at the player's.
    m_Stream.m_bLoop = m_bLoop;
}

// Ignored once the stream is finished, because Close has destroyed the audio output by then.
void CVantorVideoLibav::SetVolume(float p_fVolume)
{
    if (!m_Stream.m_bFinished)
        m_Stream.m_AudioOutput.SetVolume(p_fVolume);
}

// The constructor registers the player as g_pVideoPlayer, and DestroyVideoPlayer deletes it
// through that pointer. The size given here is replaced by the video's own when Open succeeds.
CVantorVideoLibav* CreateVideoPlayer(int32_t p_nOwner, int32_t p_nWidth, int32_t p_nHeight)
{
    auto* pPlayer = new CVantorVideoLibav();
    pPlayer->m_nPixelFormat = 3;
    pPlayer->m_nColor = 0xFF000000u;
    pPlayer->m_bLoop = 0;
    pPlayer->m_nOwner = p_nOwner;
    pPlayer->m_nWidth = p_nWidth;
    pPlayer->m_nHeight = p_nHeight;
    return pPlayer;
}

void DestroyVideoPlayer()
{
    if (g_pVideoPlayer == nullptr)
        return;
    // A player that is still playing has its bitmap blacked out and its stream closed here.
    // Otherwise the destructor's own Close ends whatever is left.
    if (g_pVideoPlayer->m_bPlaying)
    {
        g_pVideoPlayer->m_bPlaying = 0;
        g_pVideoPlayer->Stop();
        g_pVideoPlayer->Close();
    }
    delete g_pVideoPlayer;
    g_pVideoPlayer = nullptr;
}
