// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/filesource.h"

#include "platform/detachedthread.h"
#include "sound/audiofile.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace Platform::Sound {

namespace {

// One read of the file, in samples (a few tens of milliseconds of sound), and the
// buffer's size: a second or two of sound, whatever the channel count, so that a share
// that is slow for a moment does not cut the sound, while a huge file is never read whole.
constexpr std::size_t chunkSamples = 4096;
constexpr std::size_t bufferSamples = 32 * chunkSamples;
// Read before the opening answers: the server's first requests never wait for the file.
constexpr std::size_t startSamples = chunkSamples;

} // namespace

// What the reading thread shares with the FileSource, alive as long as either of them.
class ReadAhead
{
public:
    void run(const QString &fileName);
    Opening awaitOpening(const QString &fileName, std::chrono::milliseconds timeout);
    void giveUp();

    FileSource::Taken take(float *frames, std::size_t count);
    void rewind();

    int channels = 0;
    int sampleRate = 0;
    std::int64_t frameCount = 0;

private:
    using Lock = std::unique_lock<std::mutex>;

    void answer(MediaError error, QString message);
    bool readChunk(AudioFile &file, std::vector<float> &chunk, Lock &lock);
    void keepFilled(AudioFile &file, std::vector<float> &chunk, Lock &lock);
    std::size_t room() const { return m_ringSize - m_filled; }
    std::size_t chunkFrames() const { return chunkSamples / static_cast<std::size_t>(channels); }
    void push(const float *samples, std::size_t count);

    std::mutex m_mutex;
    // Signalled for the opening's answer, for room in the buffer, and for a rewind or the
    // end of the source.
    std::condition_variable m_changed;
    bool m_answered = false;
    MediaError m_error = MediaError::None;
    QString m_message;
    bool m_givenUp = false;
    // A ring of interleaved samples, m_filled of them from m_first on; left uninitialised,
    // so that only the part in use is ever touched.
    std::unique_ptr<float[]> m_ring;
    std::size_t m_ringSize = 0;
    std::size_t m_first = 0;
    std::size_t m_filled = 0;
    bool m_endRead = false;
    bool m_rewindAsked = false;
    bool m_anythingTaken = false;
};

void ReadAhead::run(const QString &fileName)
{
    AudioFileOpening opening = AudioFile::open(fileName);
    if (!opening.file) {
        // Whatever was opened to look at the file has been closed by now.
        answer(opening.error, std::move(opening.message));
        return;
    }
    AudioFile &file = *opening.file;
    std::vector<float> chunk(chunkSamples);
    Lock lock(m_mutex);
    channels = file.channels();
    sampleRate = file.sampleRate();
    frameCount = file.frameCount();
    m_ringSize = bufferSamples - bufferSamples % static_cast<std::size_t>(channels);
    m_ring.reset(new float[m_ringSize]);
    while (!m_endRead && m_filled < startSamples)
        if (!readChunk(file, chunk, lock))
            return;
    m_answered = true;
    m_changed.notify_all();
    keepFilled(file, chunk, lock);
    // The file is closed here, on this thread, as the lock and then opening go.
}

void ReadAhead::answer(MediaError error, QString message)
{
    const std::lock_guard lock(m_mutex);
    m_error = error;
    m_message = std::move(message);
    m_answered = true;
    m_changed.notify_all();
}

// Reads one chunk with the lock released; false once the source has been given up.
bool ReadAhead::readChunk(AudioFile &file, std::vector<float> &chunk, Lock &lock)
{
    const bool rewinding = std::exchange(m_rewindAsked, false);
    lock.unlock();
    if (rewinding)
        file.rewind();
    const auto wanted = static_cast<sf_count_t>(chunkFrames());
    const sf_count_t got = std::max<sf_count_t>(file.read(chunk.data(), wanted), 0);
    lock.lock();
    if (m_givenUp)
        return false;
    // A rewind asked for during the read makes this chunk stale.
    if (m_rewindAsked)
        return true;
    push(chunk.data(), static_cast<std::size_t>(got * channels));
    if (got < wanted)
        m_endRead = true;
    return true;
}

// Refills once half the buffer is free, so that the thread wakes a few times a second.
void ReadAhead::keepFilled(AudioFile &file, std::vector<float> &chunk, Lock &lock)
{
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_givenUp || m_rewindAsked || (!m_endRead && room() >= m_ringSize / 2);
        });
        if (m_givenUp)
            return;
        do {
            if (!readChunk(file, chunk, lock))
                return;
        } while (m_rewindAsked || (!m_endRead && room() >= chunkSamples));
    }
}

void ReadAhead::push(const float *samples, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index)
        m_ring[(m_first + m_filled + index) % m_ringSize] = samples[index];
    m_filled += count;
}

Opening ReadAhead::awaitOpening(const QString &fileName, std::chrono::milliseconds timeout)
{
    Lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_answered; })) {
        m_givenUp = true;
        return {nullptr, MediaError::NotAnswering,
            u"The sound file \"%1\" did not answer"_s.arg(fileName)};
    }
    return {nullptr, m_error, m_message};
}

void ReadAhead::giveUp()
{
    const std::lock_guard lock(m_mutex);
    m_givenUp = true;
    m_changed.notify_all();
}

FileSource::Taken ReadAhead::take(float *frames, std::size_t count)
{
    const std::lock_guard lock(m_mutex);
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t samples = std::min(count, m_filled / width) * width;
    for (std::size_t index = 0; index < samples; ++index)
        frames[index] = m_ring[(m_first + index) % m_ringSize];
    m_first = (m_first + samples) % m_ringSize;
    m_filled -= samples;
    m_anythingTaken = m_anythingTaken || samples > 0;
    if (!m_endRead && room() >= m_ringSize / 2)
        m_changed.notify_all();
    return {samples / width, m_endRead && m_filled == 0 && !m_rewindAsked};
}

void ReadAhead::rewind()
{
    const std::lock_guard lock(m_mutex);
    if (!m_anythingTaken)
        return;
    m_first = 0;
    m_filled = 0;
    m_endRead = false;
    m_anythingTaken = false;
    m_rewindAsked = true;
    m_changed.notify_all();
}

Opening FileSource::open(const QString &fileName, std::chrono::milliseconds timeout)
{
    auto readAhead = std::make_shared<ReadAhead>();
    // The thread holds its own share of the state, so that it may outlive the opening.
    if (const int error
        = startDetachedThread("sound file", [readAhead, fileName] { readAhead->run(fileName); }))
        return {nullptr, MediaError::NoThread,
            u"The sound file \"%1\" cannot be read: no thread could be made to read it on (%2)"_s
                .arg(fileName, QString::fromStdString(threadFailureReason(error)))};
    Opening opening = readAhead->awaitOpening(fileName, timeout);
    if (opening.error == MediaError::None)
        opening.source.reset(new FileSource(std::move(readAhead)));
    return opening;
}

void FileSource::prepare()
{
    AudioFile::warmUp();
}

FileSource::FileSource(std::shared_ptr<ReadAhead> readAhead) : m_readAhead(std::move(readAhead)) { }

FileSource::~FileSource()
{
    m_readAhead->giveUp();
}

int FileSource::channels() const
{
    return m_readAhead->channels;
}

int FileSource::sampleRate() const
{
    return m_readAhead->sampleRate;
}

std::int64_t FileSource::frameCount() const
{
    return m_readAhead->frameCount;
}

FileSource::Taken FileSource::take(float *frames, std::size_t count)
{
    return m_readAhead->take(frames, count);
}

void FileSource::rewind()
{
    m_readAhead->rewind();
}

} // namespace Platform::Sound
