// SPDX-License-Identifier: GPL-2.0-or-later
// The connection to the desktop's sound server (PulseAudio, or PipeWire's pulse server)
// and the playback of one AudioFile at a time. libpulse runs on a mainloop thread of its
// own, which also reads the file, chunk by chunk as the server asks for it. The public
// functions are for one controlling thread; they never raise and never wait longer than
// a short bound: failures land in the shared error code, also those found later.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace Platform {

class AudioFile;
enum class MediaError : int;

class AudioOutput
{
public:
    explicit AudioOutput(std::atomic<int> &lastError);
    ~AudioOutput();

    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Connects to the server ahead of playing, so that play() starts at once.
    void prepare();
    // Plays file from its start; file must stay alive until stop() or the destructor.
    void play(AudioFile &file);
    // Stops the sound, if any, and waits until the server has dropped it.
    void stop();

private:
    bool startMainloop();
    // The rest runs with the mainloop locked.
    void ensureConnection();
    void dropConnection();
    void startStream();
    void endStream();
    // Ends the sound playing or waiting for the connection, if any.
    void silence();
    void writeFrames(std::size_t bytes);
    void finishStream();
    void report(MediaError error);
    bool waitUntil(const std::function<bool()> &done, std::uint64_t timeoutMicroseconds);

    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWriteRequest(pa_stream *stream, std::size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);
    static void onWaitTimeout(
        pa_mainloop_api *api, pa_time_event *event, const timeval *time, void *self);

    std::atomic<int> &m_lastError;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    AudioFile *m_file = nullptr;
    std::size_t m_frameBytes = 0;
    // A sound has been asked for and has neither ended nor failed.
    bool m_playing = false;
    // Play came while the connection was still being made.
    bool m_streamPending = false;
    bool m_waitTimedOut = false;
};

} // namespace Platform
