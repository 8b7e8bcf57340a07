// SPDX-License-Identifier: GPL-2.0-or-later
// A sound file read ahead on a thread of its own into a bounded buffer of frames. That
// thread alone touches the file: it opens it, reads its start before the opening answers,
// keeps the buffer filled while the sound output takes from it, and closes the file once
// the source is given up, however long its last read takes. Nobody holds a lock while the
// file is read, so neither the controlling thread nor the sound server's thread ever waits
// on the file system.
#pragma once

#include "platform/soundmodule.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform::Sound {

class ReadAhead;

class FileSource final : public Source
{
public:
    // Makes ready what open() needs, ahead of it: the decoder's code, faulted in by decoding
    // a short wave held in memory.
    static void prepare();
    // Starts the reading thread and waits at most timeout for the file's start; past that,
    // the opening fails with NotAnswering and the thread cleans up alone when it can. When
    // no thread can be made, it fails at once with NoThread.
    static Opening open(const QString &fileName, std::chrono::milliseconds timeout);
    // Gives the file up without waiting for the reading thread.
    ~FileSource() override;

    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    int channels() const;
    int sampleRate() const;
    std::int64_t frameCount() const;

    struct Taken
    {
        std::size_t frames;
        // The last frame of the sound has been taken.
        bool ended;
    };
    // Copies up to count interleaved frames of what has been read ahead; fewer, and not
    // ended, while the file is slower than the sound.
    Taken take(float *frames, std::size_t count);
    // Makes the next take() start from the first frame again.
    void rewind();

private:
    explicit FileSource(std::shared_ptr<ReadAhead> readAhead);

    std::shared_ptr<ReadAhead> m_readAhead;
};

} // namespace Platform::Sound
