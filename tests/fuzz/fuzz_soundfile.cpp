// SPDX-License-Identifier: GPL-2.0-or-later
// A sound file of arbitrary bytes, opened as the media player opens one and read to its
// end as the sound output reads it: the opening either gives a file with a channel count
// and rate the sound server takes, or says why not, with a message for the error box.
#include "fuzzsupport.h"

#include "sound/audiofile.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Enough to exercise the decoder without spending long on an input whose header promises
// hours of sound.
constexpr sf_count_t framesPerRead = 1024;
constexpr sf_count_t mostFramesRead = sf_count_t {1} << 20;

// One scratch file per fuzzing process, rewritten for every input and removed at exit.
struct ScratchFile
{
    QString name = QDir::tempPath() + u"/arcolino-fuzz-sound-"_s + QString::number(::getpid());
    ~ScratchFile() { ::unlink(qPrintable(name)); }
};

const QString &scratchFileName()
{
    static const ScratchFile file;
    return file.name;
}

void writeScratchFile(const std::uint8_t *data, std::size_t size)
{
    std::FILE *file = std::fopen(qPrintable(scratchFileName()), "wb");
    Fuzz::expect(file != nullptr, "cannot write the scratch file", scratchFileName());
    Fuzz::expect(size == 0 || std::fwrite(data, 1, size, file) == size,
        "cannot write the scratch file", scratchFileName());
    std::fclose(file);
}

sf_count_t readToEnd(Platform::Sound::AudioFile &file, std::vector<float> &frames)
{
    sf_count_t total = 0;
    while (total < mostFramesRead) {
        const sf_count_t read = file.read(frames.data(), framesPerRead);
        Fuzz::expect(read >= 0 && read <= framesPerRead, "a read gave an impossible count",
            QString::number(read));
        if (read == 0)
            break;
        total += read;
    }
    return total;
}

void checkPlayable(Platform::Sound::AudioFile &file)
{
    Fuzz::expect(file.channels() >= 1 && file.channels() <= 32, "channel count not checked",
        QString::number(file.channels()));
    Fuzz::expect(
        file.sampleRate() > 0, "sample rate not checked", QString::number(file.sampleRate()));
    std::vector<float> frames(static_cast<std::size_t>(framesPerRead * file.channels()));
    readToEnd(file, frames);
    // Playing again starts from the beginning.
    file.rewind();
    readToEnd(file, frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    writeScratchFile(data, size);
    Platform::Sound::AudioFileOpening opening = Platform::Sound::AudioFile::open(scratchFileName());
    if (opening.file) {
        Fuzz::expect(opening.error == Platform::MediaError::None, "an opened file has an error",
            opening.message);
        checkPlayable(*opening.file);
        return 0;
    }
    // The file exists and is a regular one: what can be wrong is what it holds.
    using Platform::MediaError;
    const MediaError error = opening.error;
    Fuzz::expect(error == MediaError::EmptyFile || error == MediaError::UnrecognisedSound
            || error == MediaError::UnsupportedChannelCount
            || error == MediaError::UnsupportedSampleRate,
        "an unexpected reason for a failed opening", QString::number(static_cast<int>(error)));
    Fuzz::expect((error == MediaError::EmptyFile) == (size == 0), "an empty file not told apart");
    Fuzz::expect(!opening.message.trimmed().isEmpty(), "a failed opening has no message");
    return 0;
}
