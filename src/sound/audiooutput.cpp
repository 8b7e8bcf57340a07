// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/audiooutput.h"

#include "sound/filesource.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace Platform::Sound {

namespace {

// The server's buffer for our stream: small, so that the sound starts within a few
// milliseconds of play(), yet a few wake-ups of the mainloop thread deep.
constexpr pa_usec_t targetLatency = 25 * PA_USEC_PER_MSEC;
// How long the controlling thread waits for the server at most: a hung server must not
// freeze the user interface.
constexpr pa_usec_t connectTimeout = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t stopTimeout = 500 * PA_USEC_PER_MSEC;
// How soon the output asks the source again when it had less ready than the server wanted:
// only while the file is slower than the sound, as on a share that stalls.
constexpr pa_usec_t retryDelay = 10 * PA_USEC_PER_MSEC;

class MainloopLocker
{
public:
    explicit MainloopLocker(pa_threaded_mainloop *mainloop) : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLocker() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLocker(const MainloopLocker &) = delete;
    MainloopLocker &operator=(const MainloopLocker &) = delete;

private:
    pa_threaded_mainloop *m_mainloop;
};

QByteArray clientName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QByteArrayLiteral("Sound player") : name.toUtf8();
}

bool isSettled(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// A wait's own deadline, set by its time event.
struct Deadline
{
    pa_threaded_mainloop *mainloop;
    bool passed = false;
};

void onDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *deadline)
{
    auto *wait = static_cast<Deadline *>(deadline);
    wait->passed = true;
    pa_threaded_mainloop_signal(wait->mainloop, 0);
}

} // namespace

AudioOutput::~AudioOutput()
{
    if (!m_mainloop)
        return;
    {
        MainloopLocker lock(m_mainloop);
        silence();
        dropConnection();
        m_source = nullptr;
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

void AudioOutput::prepare()
{
    if (!startMainloop())
        return;
    MainloopLocker lock(m_mainloop);
    ensureConnection();
    if (m_context)
        waitUntil([this] { return isSettled(pa_context_get_state(m_context)); }, connectTimeout);
}

void AudioOutput::play(Source &source)
{
    if (!startMainloop()) {
        report(MediaError::PlaybackFailed);
        return;
    }
    MainloopLocker lock(m_mainloop);
    silence();
    m_error = MediaError::None;
    m_source = &static_cast<FileSource &>(source);
    m_source->rewind();
    if (m_source->frameCount() == 0)
        return;

    ensureConnection();
    const pa_context_state_t state
        = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY)
        startStream();
    else if (PA_CONTEXT_IS_GOOD(state))
        m_playback = Playback::AwaitingConnection;
    else
        report(MediaError::NoSoundServer);
}

void AudioOutput::stop()
{
    if (!m_mainloop)
        return;
    MainloopLocker lock(m_mainloop);
    silence();
    m_source = nullptr;
}

void AudioOutput::silence()
{
    m_playback = Playback::Silent;
    endStream();
}

bool AudioOutput::startMainloop()
{
    if (m_mainloop)
        return true;
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return false;
    pa_threaded_mainloop_set_name(m_mainloop, "sound output");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return false;
    }
    return true;
}

// The connection is kept from one sound to the next; a connection that the server has
// dropped is replaced, so playing works again once the server is back.
void AudioOutput::ensureConnection()
{
    if (m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        return;
    dropConnection();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), clientName().constData());
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &AudioOutput::onContextState, this);
    // Starting a server of our own is not ours to do; without one there is no sound.
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void AudioOutput::dropConnection()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void AudioOutput::startStream()
{
    pa_sample_spec format {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(m_source->sampleRate()),
        static_cast<uint8_t>(m_source->channels())};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    m_stream = pa_stream_new_with_proplist(m_context, "Sound", &format, &map, properties);
    pa_proplist_free(properties);
    if (!m_stream) {
        report(MediaError::PlaybackFailed);
        return;
    }
    m_frameBytes = pa_frame_size(&format);
    pa_stream_set_state_callback(m_stream, &AudioOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &AudioOutput::onWriteRequest, this);
    m_playback = Playback::Streaming;

    const uint32_t automatic = static_cast<uint32_t>(-1);
    pa_buffer_attr buffer {automatic,
        static_cast<uint32_t>(pa_usec_to_bytes(targetLatency, &format)), automatic, automatic,
        automatic};
    if (pa_stream_connect_playback(
            m_stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
        < 0)
        report(MediaError::PlaybackFailed);
}

// Disconnects the stream and waits until the server confirms, so that no sound of it
// goes on; if the server does not answer in time, the whole connection is dropped, which
// ends the stream as surely.
void AudioOutput::endStream()
{
    if (m_retry) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_retry);
        m_retry = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream *stream = m_stream;
    const auto state = [stream] { return pa_stream_get_state(stream); };
    bool answered = waitUntil([&] { return state() != PA_STREAM_CREATING; }, stopTimeout);
    if (answered && state() == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
        answered = waitUntil([&] { return state() != PA_STREAM_READY; }, stopTimeout);
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (!answered)
        dropConnection();
    pa_stream_unref(stream);
    m_stream = nullptr;
}

void AudioOutput::writeFrames(std::size_t bytes)
{
    while (bytes >= m_frameBytes) {
        void *buffer = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(m_stream, &buffer, &size) < 0 || size < m_frameBytes) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            report(MediaError::PlaybackFailed);
            return;
        }
        const std::size_t wanted = std::min(size, bytes) / m_frameBytes;
        const FileSource::Taken taken = m_source->take(static_cast<float *>(buffer), wanted);
        if (taken.frames > 0)
            pa_stream_write(
                m_stream, buffer, taken.frames * m_frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pa_stream_cancel_write(m_stream);
        if (taken.ended) {
            finishStream();
            return;
        }
        if (taken.frames < wanted) {
            retryLater();
            return;
        }
        bytes -= taken.frames * m_frameBytes;
    }
}

// The server asks for frames only once more room has come free; frames the source had not
// read yet when it asked are sent once they are there.
void AudioOutput::retryLater()
{
    if (!m_retry)
        m_retry = pa_context_rttime_new(
            m_context, pa_rtclock_now() + retryDelay, &AudioOutput::onRetry, this);
}

// The whole file is with the server: let it play out what it holds, then let go of the
// stream. The file stays open for the next play().
void AudioOutput::finishStream()
{
    m_playback = Playback::Draining;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (pa_operation *drain = pa_stream_drain(m_stream, &AudioOutput::onDrained, this))
        pa_operation_unref(drain);
}

void AudioOutput::report(MediaError error)
{
    m_playback = Playback::Silent;
    m_error = error;
}

bool AudioOutput::waitUntil(const std::function<bool()> &done, std::uint64_t timeoutMicroseconds)
{
    if (done() || !m_context)
        return done();
    Deadline deadline {m_mainloop};
    // On the monotonic clock, so that a change of the wall clock cannot stretch the wait.
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + timeoutMicroseconds, &onDeadline, &deadline);
    if (!timer)
        return done();
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    api->time_free(timer);
    return done();
}

void AudioOutput::onContextState(pa_context *context, void *self)
{
    auto *output = static_cast<AudioOutput *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && output->m_playback == Playback::AwaitingConnection) {
        output->startStream();
    } else if (!PA_CONTEXT_IS_GOOD(state) && output->m_playback != Playback::Silent) {
        output->report(output->m_stream ? MediaError::SoundServerLost : MediaError::NoSoundServer);
    }
    pa_threaded_mainloop_signal(output->m_mainloop, 0);
}

void AudioOutput::onStreamState(pa_stream *stream, void *self)
{
    auto *output = static_cast<AudioOutput *>(self);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && output->m_playback != Playback::Silent)
        output->report(MediaError::PlaybackFailed);
    pa_threaded_mainloop_signal(output->m_mainloop, 0);
}

void AudioOutput::onWriteRequest(pa_stream *, std::size_t bytes, void *self)
{
    static_cast<AudioOutput *>(self)->writeFrames(bytes);
}

void AudioOutput::onDrained(pa_stream *stream, int success, void *self)
{
    auto *output = static_cast<AudioOutput *>(self);
    if (stream != output->m_stream || !success || output->m_playback != Playback::Draining)
        return;
    output->m_playback = Playback::Silent;
    pa_stream_disconnect(stream);
}

void AudioOutput::onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
{
    auto *output = static_cast<AudioOutput *>(self);
    api->time_free(event);
    output->m_retry = nullptr;
    if (output->m_playback != Playback::Streaming)
        return;
    const std::size_t writable = pa_stream_writable_size(output->m_stream);
    if (writable != static_cast<std::size_t>(-1))
        output->writeFrames(writable);
}

} // namespace Platform::Sound
