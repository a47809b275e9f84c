// Full-screen video player: FFmpeg demuxes on the "VideoStreamWorker" thread
// and decodes on "VideoWorker" and "AudioWorker"; pictures are converted to
// 32-bit BGRX and shown through an engine texture, the sound plays through
// one OpenAL source whose buffer timestamps are the video clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "media/video_queue.h"
#include "media/video_sound.h"
#include "platform/vantor_thread.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVCodec;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
class CVantorSemaphore;
struct SVideoStream;

struct SVideoWorker : public CVantorThreadWorker
{
    explicit SVideoWorker(SVideoStream* p_pStream) : m_pStream(p_pStream) {}
    void Run() override;
    SVideoStream* m_pStream;
};

struct SAudioWorker : public CVantorThreadWorker
{
    explicit SAudioWorker(SVideoStream* p_pStream) : m_pStream(p_pStream) {}
    void Run() override;
    SVideoStream* m_pStream;
};

struct SVideoStream : public CVantorThreadWorker
{
    static constexpr int32_t k_nVideoPackets = 60;
    static constexpr int32_t k_nAudioPackets = 50;
    static constexpr int32_t k_nPictures = 2;
    static constexpr int32_t k_nPoolPackets = k_nVideoPackets + k_nAudioPackets + 1;
    static constexpr int32_t k_nSampleCapacity = 8192; // per channel
    // How long the audio worker lets the queued sound play out at the end
    // before it stops the source.
    static constexpr float k_fDrainLimit = 1.0f;

    SVideoStream();
    ~SVideoStream() override;

    // The reader thread.
    void Run() override;
    bool Open(const char* p_szFile, bool p_bWithSound, int32_t p_nPixelFormat);
    void Close();
    // Shows the ready picture closest to the time (seconds) in the texture's bitmap.
    void Present(float p_fTime, int32_t p_nBitmap);
    void UpdateWallClock();
    // The clock pictures are presented by: the sound's while it plays, then
    // whichever of the sound's and the wall clock is further on.
    float GetPresentClock();

    void RunVideoWorker();
    // A decoding worker's loop: takes packets from its queue until the stream stops or the
    // file ends and the queue is empty, freeing room in the queue for each one decoded.
    void PumpPackets(SQueue<AVPacket*, LockingPolicyMutex>& p_rQueue, CVantorSemaphore* p_pPacketsSema,
                     CVantorSemaphore* p_pSpaceSema, int32_t p_nRoom, void (SVideoStream::*p_pfnDecode)(AVPacket*));
    void RunAudioWorker();
    void DecodeVideo(AVPacket* p_pPacket);
    void DecodeAudio(AVPacket* p_pPacket);
    void OutputPicture(AVFrame* p_pFrame);
    void OutputSamples(AVFrame* p_pFrame);
    bool SetupSound();
    void FreeAll();

    std::atomic<uint8_t> m_bRunning{0};
    std::atomic<uint8_t> m_bClosed{1};
    std::atomic<uint8_t> m_bWaitFirstPicture{1};
    std::atomic<uint8_t> m_bFinished{0};
    std::atomic<uint8_t> m_bEndOfFile{0};
    std::atomic<uint8_t> m_bLoop{0};
    std::atomic<uint8_t> m_bWithAudio{0};
    std::atomic<uint8_t> m_bAudioDone{0};
    std::atomic<uint8_t> m_bReaderEnded{0};
    int32_t m_nOutHeight = 0;
    int32_t m_nOutWidth = 0;
    int32_t m_nOutPixelFormat = 0;
    AVFormatContext* m_pFormat = nullptr;
    AVIOContext* m_pIo = nullptr;
    FILE* m_pFile = nullptr;
    SwsContext* m_pScaler = nullptr;
    SwrContext* m_pResampler = nullptr;
    int32_t m_nResampleFormat = -1;
    int32_t m_nOutChannels = 0;
    AVCodecContext* m_pVideoCodecContext = nullptr;
    AVCodecContext* m_pAudioCodecContext = nullptr;
    const AVCodec* m_pVideoCodec = nullptr;
    const AVCodec* m_pAudioCodec = nullptr;
    AVFrame* m_pVideoFrame = nullptr;
    AVFrame* m_pAudioFrame = nullptr;
    uint8_t** m_ppSamples = nullptr;
    int32_t m_nVideoStream = -1;
    int32_t m_nAudioStream = -1;
    SQueue<AVPacket*, LockingPolicyMutex> m_PacketPool;
    SQueue<AVPacket*, LockingPolicyMutex> m_VideoPackets;
    SQueue<AVPacket*, LockingPolicyMutex> m_AudioPackets;
    SQueue<AVFrame*, LockingPolicyMutex> m_FreePictures;
    SQueue<AVFrame*, LockingPolicyMutex> m_ReadyPictures;
    AVFrame* m_pCurrentPicture = nullptr;
    CVantorSemaphore* m_pVideoPacketsSema = nullptr;
    CVantorSemaphore* m_pAudioPacketsSema = nullptr;
    CVantorSemaphore* m_pVideoSpaceSema = nullptr;
    CVantorSemaphore* m_pAudioSpaceSema = nullptr;
    CVantorSemaphore* m_pFreePicturesSema = nullptr;
    SVideoWorker* m_pVideoWorker = nullptr;
    SAudioWorker* m_pAudioWorker = nullptr;
    CVantorThread* m_pStreamThread = nullptr;
    CVantorThread* m_pVideoThread = nullptr;
    CVantorThread* m_pAudioThread = nullptr;
    CVideoSoundOutput m_AudioOutput;
    int64_t m_nLastTimestamp = -1;
    int64_t m_nNextPictureTimestamp = 0; // the video worker's, for pictures without one
    float m_fPlayTime = 0.0f;
    float m_fWallClock = 0.0f;
    int64_t m_nWallStart = -1;
    double m_dClockOrigin = 0.0; // the first picture's time: the clocks start there
    float m_fDuration = 0.0f;
    double m_dVideoTimeBase = 0.0;
    double m_dAudioTimeBase = 0.0;
    // What the game thread showed: pictures presented and the last one's timestamp.
    int32_t m_nPresentedCount = 0;
    std::atomic<int32_t> m_nDecodedCount{0}; // pictures converted by the video worker
    int64_t m_nPresentedTimestamp = -1;
};

class CVantorVideo
{
public:
    CVantorVideo() = default;
    virtual ~CVantorVideo() = default;
    CVantorVideo(const CVantorVideo&) = delete;
    CVantorVideo& operator=(const CVantorVideo&) = delete;

    virtual int Open(const char* p_szFile, int p_nWithSound, int p_nFit) { (void)p_nFit; return Open(p_szFile, p_nWithSound); }
    virtual int Open(const char* p_szFile, int p_nWithSound) = 0;
    virtual void Update(float p_fDt) { (void)p_fDt; UpdateByClock(); }
    virtual void UpdateByClock() = 0;
    virtual bool IsFinished() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual void Reserved() {}
    virtual void SetLoop(bool p_bLoop) { m_bLoop = p_bLoop ? 1 : 0; }
    virtual bool IsLooping() { return m_bLoop != 0; }
    virtual void SetHeight(int32_t p_nHeight) { m_nHeight = p_nHeight; }
    virtual void SetWidth(int32_t p_nWidth) { m_nWidth = p_nWidth; }
    virtual int32_t GetHeight() { return m_nHeight; }
    virtual int32_t GetWidth() { return m_nWidth; }
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetVolume(float p_fVolume) = 0;
    virtual int32_t GetTexture() = 0;

    uint32_t m_nColor = 0xFF000000u;
    int32_t m_nPixelFormat = 3;
    int32_t m_nHeight = -1;
    int32_t m_nWidth = -1;
    uint8_t m_bLoop = 0;
    int32_t m_nOwner = 0;
};

class CVantorVideoLibav : public CVantorVideo
{
public:
    CVantorVideoLibav();
    ~CVantorVideoLibav() override;

    using CVantorVideo::Open;
    int Open(const char* p_szFile, int p_nWithSound, int p_nFit) override;
    int Open(const char* p_szFile, int p_nWithSound) override { return Open(p_szFile, p_nWithSound, 1); }
    void Update(float p_fDt) override;
    void UpdateByClock() override;
    bool IsFinished() override { return m_Stream.m_bFinished != 0; }
    void Stop() override;
    void Close() override;
    void SetLoop(bool p_bLoop) override;
    void Pause() override { m_bPaused = 1; }
    void Resume() override { m_bPaused = 0; }
    void SetVolume(float p_fVolume) override;
    int32_t GetTexture() override;

    // 1 when the game draws the picture (the owner flag given at creation).
    int32_t GetDisplayMode() const { return m_nOwner; }
    // Whether a picture was shown since the open.
    bool HasPicture() const { return m_Stream.m_nPresentedCount > 0; }
    bool HasSound() const { return m_Stream.m_bWithAudio != 0; }
    float GetAudioClock() { return m_Stream.m_AudioOutput.GetClock(); }
    float GetDuration() const { return m_Stream.m_fDuration; }
    int32_t GetPresentedCount() const { return m_Stream.m_nPresentedCount; }
    int64_t GetPresentedTimestamp() const { return m_Stream.m_nPresentedTimestamp; }
    int32_t GetBitmap() const { return m_nBitmap; }
    int32_t GetVideoWidth() const { return m_Stream.m_nOutWidth; }
    int32_t GetVideoHeight() const { return m_Stream.m_nOutHeight; }

    // Presents the picture for the time, and ends the video once the last one was shown.
    void PresentOrEnd(float p_fTime);

    int32_t m_nTexture = -1;
    int32_t m_nWithSound = 0;
    int32_t m_bPaused = 0;
    int32_t m_bPlaying = 0;
    SVideoStream m_Stream;
    int32_t m_nBitmap = -1;
};

extern CVantorVideoLibav* g_pVideoPlayer;
// The texture the 2D video technique draws; -1 when none.
extern int32_t g_nCurrentVideoTexture;

CVantorVideoLibav* CreateVideoPlayer(int32_t p_nOwner, int32_t p_nWidth, int32_t p_nHeight);
void DestroyVideoPlayer();
