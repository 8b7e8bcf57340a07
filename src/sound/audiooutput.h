// SPDX-License-Identifier: GPL-2.0-or-later
// The connection to the desktop's sound server (PulseAudio, or PipeWire's pulse server)
// and the playback of one FileSource at a time. libpulse runs on a mainloop thread of its
// own, which takes the frames that the source has read ahead and never reads the file
// itself. The public functions are for one controlling thread at a time; they never raise
// and never wait longer than a short bound: failures land in error(), also those found
// later on the mainloop thread.
#pragma once

#include "platform/soundmodule.h"

#include <atomic>
#include <cstdint>
#include <functional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace Platform::Sound {

class FileSource;

class AudioOutput final : public Output
{
public:
    AudioOutput() = default;
    ~AudioOutput() override;

    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    void prepare() override;
    // source is the FileSource that this module's open() made.
    void play(Source &source) override;
    void stop() override;
    MediaError error() const override { return m_error; }

private:
    // Where the playback stands. Changed with the mainloop locked, by the controlling
    // thread and by the mainloop's callbacks alike.
    enum class Playback {
        // Nothing asked for, or it ended, failed or was stopped.
        Silent,
        // play() came while the connection was still being made.
        AwaitingConnection,
        // The stream takes frames from the source as the server asks for them.
        Streaming,
        // The whole sound is with the server, which plays out what it holds.
        Draining,
    };

    bool startMainloop();
    // The rest runs with the mainloop locked.
    void ensureConnection();
    void dropConnection();
    void startStream();
    void endStream();
    // Ends the sound playing or waiting for the connection, if any.
    void silence();
    void writeFrames(std::size_t bytes);
    void retryLater();
    void finishStream();
    void report(MediaError error);
    bool waitUntil(const std::function<bool()> &done, std::uint64_t timeoutMicroseconds);

    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWriteRequest(pa_stream *stream, std::size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);
    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self);

    // Read by the controlling thread at any time, hence atomic.
    std::atomic<MediaError> m_error {MediaError::None};
    Playback m_playback = Playback::Silent;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    FileSource *m_source = nullptr;
    std::size_t m_frameBytes = 0;
    // Pending while the source has less ready than the server asked for.
    pa_time_event *m_retry = nullptr;
};

} // namespace Platform::Sound
