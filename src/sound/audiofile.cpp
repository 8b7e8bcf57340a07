// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/audiofile.h"

#include "sound/foldername.h"

#include <QFile>
#include <QtEndian>

#include <pulse/sample.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace Platform::Sound {

namespace {

// Owns a file descriptor until it is handed over.
class Descriptor
{
public:
    // Takes ownership of the descriptor; a negative one, from a failed open, is allowed and never
    // closed.
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) { }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_descriptor; }
    // Leaves -1 behind, so the destructor no longer closes what the new owner holds.
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

AudioFileOpening failure(MediaError error, QString message)
{
    return {nullptr, error, std::move(message)};
}

QString quoted(const QString &fileName)
{
    return u"\""_s + fileName + u"\""_s;
}

// The folder's name without "." components and doubled slashes; ".." is kept, as the
// name was looked up through it.
QByteArray tidied(const QByteArray &folder)
{
    QByteArrayList kept;
    for (const QByteArray &component : folder.split('/'))
        if (!component.isEmpty() && component != ".")
            kept << component;
    return (folder.startsWith('/') ? "/" : "") + kept.join('/');
}

// The current folder, or why it has no name.
struct CurrentFolder
{
    QByteArray name;
    int error = 0;
};

CurrentFolder currentFolder()
{
    // glibc makes the buffer as long as the name needs.
    char *name = ::getcwd(nullptr, 0);
    if (!name)
        return {{}, errno};
    CurrentFolder folder {QByteArray(name), 0};
    std::free(name);
    return folder;
}

// A file that is not there is looked for in a folder that the user may not expect (the
// one the program was started in), so the message names it.
AudioFileOpening notFound(const QString &fileName, const QByteArray &path)
{
    const QString prefix = u"The sound file %1 was not found"_s.arg(quoted(fileName));
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder = slash < 0 ? QByteArray() : path.left(slash + 1);
    if (!path.startsWith('/')) {
        const CurrentFolder current = currentFolder();
        if (current.error == ENOENT)
            return failure(
                MediaError::FileNotFound, prefix + u": the current folder no longer exists"_s);
        // glibc walks up to the root itself where the kernel gives no name of that length,
        // so this is a folder that cannot be read on the way.
        if (current.error != 0)
            return failure(MediaError::FileNotFound, prefix + u" in the current folder"_s);
        folder = current.name + '/' + folder;
    }
    return failure(MediaError::FileNotFound, prefix + u" in "_s + shownFolderName(tidied(folder)));
}

AudioFileOpening openFailure(const QString &fileName, const QByteArray &path, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return notFound(fileName, path);
    case EACCES:
    case EPERM:
        return failure(MediaError::AccessDenied,
            u"Access to the sound file %1 was denied"_s.arg(quoted(fileName)));
    default:
        break;
    }
    const QString reason = error == 0
        ? QString()
        : QString::fromLocal8Bit(std::generic_category().message(error).c_str());
    if (reason.isEmpty())
        return failure(MediaError::CannotOpenFile, QString());
    return failure(MediaError::CannotOpenFile,
        u"The sound file %1 could not be opened: %2"_s.arg(quoted(fileName), reason));
}

// Only a regular file can be read as a sound: a folder fails to read, and a pipe or a
// device could block the caller for good.
AudioFileOpening kindFailure(const QString &fileName, const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return failure(MediaError::NotARegularFile,
            u"%1 is a folder, not a sound file"_s.arg(quoted(fileName)));
    return failure(MediaError::NotARegularFile,
        u"%1 is not a regular file and cannot be played"_s.arg(quoted(fileName)));
}

AudioFileOpening decodeFailure(const QString &fileName)
{
    // No SNDFILE exists after a failed open, and with a null handle libsndfile reports the error
    // of that last attempt.
    const QString reason = QString::fromUtf8(sf_strerror(nullptr)).trimmed();
    if (reason.isEmpty())
        return failure(MediaError::UnrecognisedSound, QString());
    return failure(MediaError::UnrecognisedSound,
        u"The sound file %1 cannot be played: %2"_s.arg(quoted(fileName), reason));
}

// The sound server takes float samples in any channel count and rate that pa_sample_spec
// allows; anything else is refused now rather than failing silently at playing.
AudioFileOpening formatFailure(const QString &fileName, const SF_INFO &info)
{
    // The channel count is checked before it is narrowed to eight bits below; 258 channels would
    // otherwise pass as 2.
    if (info.channels < 1 || static_cast<unsigned>(info.channels) > PA_CHANNELS_MAX)
        return failure(MediaError::UnsupportedChannelCount,
            u"The sound file %1 has %2 channels; the sound output takes 1 to %3"_s.arg(
                quoted(fileName), QString::number(info.channels),
                QString::number(PA_CHANNELS_MAX)));
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(info.samplerate),
        static_cast<uint8_t>(info.channels)};
    if (info.samplerate <= 0 || !pa_sample_spec_valid(&format))
        return failure(MediaError::UnsupportedSampleRate,
            u"The sound file %1 has a sample rate of %2 Hz, which the sound output "
            u"does not support"_s.arg(quoted(fileName), QString::number(info.samplerate)));
    // The default result stands for a format that can be played; open() then puts the file into
    // it.
    return {};
}

// A wave in memory, read through libsndfile's virtual I/O.
struct MemoryWave
{
    // Builds a silent 16-bit mono PCM wave at 44100 Hz. The 2048 samples take 4096 bytes, so the
    // RIFF size is 36 + 4096 = 4132, and with the 8 bytes before it counts the whole wave is 4140
    // bytes long.
    static MemoryWave make()
    {
        MemoryWave wave;
        const auto put = [&wave](const void *data, std::size_t size) {
            wave.bytes.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
        };
        const auto put32 = [&put](quint32 value) {
            // Wave files store numbers with the low byte first, whatever the byte order of the
            // machine.
            const quint32 little = qToLittleEndian(value);
            put(&little, 4);
        };
        const auto put16 = [&put](quint16 value) {
            const quint16 little = qToLittleEndian(value);
            put(&little, 2);
        };
        constexpr quint32 samples = 2048;
        put("RIFF", 4);
        put32(36 + 2 * samples);
        put("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(44100);
        put32(2 * 44100);
        put16(2);
        put16(16);
        put("data", 4);
        put32(2 * samples);
        wave.bytes.append(QByteArray(2 * samples, '\0'));
        return wave;
    }

    sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
    static sf_count_t length(void *self) { return static_cast<MemoryWave *>(self)->size(); }
    static sf_count_t seek(sf_count_t offset, int whence, void *self)
    {
        auto *wave = static_cast<MemoryWave *>(self);
        const sf_count_t base = whence == SEEK_SET ? 0
            : whence == SEEK_CUR                   ? wave->position
                                                   : wave->size();
        // Keeps position between 0 and the size, which read() relies on when it works out the
        // bytes left. Seeking 10000 back from the end of the 4140 bytes stops at 0.
        wave->position = std::clamp<sf_count_t>(base + offset, 0, wave->size());
        return wave->position;
    }
    static sf_count_t read(void *buffer, sf_count_t count, void *self)
    {
        auto *wave = static_cast<MemoryWave *>(self);
        // Near the end fewer bytes are given than asked for, and at the end 0.
        const sf_count_t got = std::min(count, wave->size() - wave->position);
        std::memcpy(buffer, wave->bytes.constData() + wave->position, static_cast<size_t>(got));
        wave->position += got;
        return got;
    }
    static sf_count_t tell(void *self) { return static_cast<MemoryWave *>(self)->position; }

    QByteArray bytes;
    sf_count_t position = 0;
};

} // namespace

// Runs libsndfile's opening, decoding and closing and the format check once on a wave in memory,
// touching no sound file. The results are dropped, and a failed opening just ends it early.
void AudioFile::warmUp()
{
    MemoryWave wave = MemoryWave::make();
    // The empty slot is the write callback, which a sound opened for reading does not need.
    SF_VIRTUAL_IO io {
        &MemoryWave::length, &MemoryWave::seek, &MemoryWave::read, nullptr, &MemoryWave::tell};
    SF_INFO info {};
    // libsndfile keeps the pointer to wave for its callbacks, so wave must outlive sound.
    SNDFILE *sound = sf_open_virtual(&io, SFM_READ, &info, &wave);
    if (!sound)
        return;
    formatFailure(QString(), info);
    // The wave has one channel, so 1024 floats hold 1024 frames; with more channels the buffer
    // would have to grow to match.
    std::vector<float> frames(1024);
    sf_readf_float(sound, frames.data(), 1024);
    sf_close(sound);
}

AudioFileOpening AudioFile::open(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(QString(fileName).replace(u'\\', u'/'));
    Descriptor descriptor(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0)
        return openFailure(fileName, path, errno);

    struct stat status;
    if (::fstat(descriptor.get(), &status) < 0)
        return openFailure(fileName, path, errno);
    if (!S_ISREG(status.st_mode))
        return kindFailure(fileName, status);
    // The flag only kept the open itself from waiting on a pipe or a device; libsndfile
    // reads a plain descriptor.
    ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) & ~O_NONBLOCK);
    if (status.st_size == 0)
        return failure(
            MediaError::EmptyFile, u"The sound file %1 is empty"_s.arg(quoted(fileName)));

    SF_INFO info {};
    SNDFILE *sound = sf_open_fd(descriptor.get(), SFM_READ, &info, SF_FALSE);
    if (!sound)
        return decodeFailure(fileName);
    AudioFileOpening checked = formatFailure(fileName, info);
    if (checked.error != MediaError::None) {
        sf_close(sound);
        return checked;
    }
    checked.file.reset(new AudioFile(descriptor.release(), sound, info));
    return checked;
}

// Takes over both the descriptor and the sound, which must be valid, as the destructor closes them
// without a check.
AudioFile::AudioFile(int descriptor, SNDFILE *sound, const SF_INFO &info)
    : m_descriptor(descriptor), m_sound(sound), m_info(info)
{ }

AudioFile::~AudioFile()
{
    // The sound goes first because it still refers to the descriptor.
    sf_close(m_sound);
    ::close(m_descriptor);
}

// count is in frames, so the buffer needs room for count times the number of channels. Returns the
// frames decoded, fewer than count when the sound ends and 0 after that.
sf_count_t AudioFile::read(float *frames, sf_count_t count)
{
    return sf_readf_float(m_sound, frames, count);
}

// Moves back to the first frame, so that the next read() starts the sound again without reopening
// the file.
void AudioFile::rewind()
{
    sf_seek(m_sound, 0, SEEK_SET);
}

} // namespace Platform::Sound
