// SPDX-License-Identifier: GPL-2.0-or-later
// A sound file opened for playing. open() checks, without ever blocking on a pipe or a
// device, that the name is a regular file which libsndfile can decode and whose channels
// and sample rate the sound server takes; it then reads from the start as float frames.
// Every call may wait as long as the file system does: FileSource keeps them off the
// threads that must not wait.
#pragma once

#include "platform/audioerrors.h"

#include <QString>

#include <sndfile.h>

#include <memory>

namespace Platform::Sound {

class AudioFile;

// The result of AudioFile::open(): the file, or the reason and a message for the user
// (empty when the decoder gives no text).
struct AudioFileOpening
{
    std::unique_ptr<AudioFile> file;
    MediaError error = MediaError::None;
    QString message;
};

class AudioFile
{
public:
    // Backslashes in fileName count as folder separators, so ".\tada.wav" works too.
    static AudioFileOpening open(const QString &fileName);
    // Decodes a short wave held in memory, so that the first real opening finds the
    // decoder's code ready instead of faulting it in.
    static void warmUp();
    ~AudioFile();

    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;

    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    sf_count_t frameCount() const { return m_info.frames; }

    // Reads up to count interleaved frames into frames; returns how many were read, fewer
    // than count only at the end of the sound or on a read error.
    sf_count_t read(float *frames, sf_count_t count);
    void rewind();

private:
    AudioFile(int descriptor, SNDFILE *sound, const SF_INFO &info);

    int m_descriptor;
    SNDFILE *m_sound;
    SF_INFO m_info;
};

} // namespace Platform::Sound
