// SPDX-License-Identifier: GPL-2.0-or-later
// The codes that TMediaPlayer::LastError() reports: 0 after a successful operation,
// otherwise what went wrong with the sound file, the sound module or the sound server.
#pragma once

namespace Platform {

enum class MediaError : int {
    None = 0,
    // Opening the sound file
    FileNotFound,
    AccessDenied,
    CannotOpenFile,
    NotARegularFile,
    EmptyFile,
    UnrecognisedSound,
    UnsupportedChannelCount,
    UnsupportedSampleRate,
    // The file, or the file system it is on, gave no answer in time.
    NotAnswering,
    // The sound module could not be loaded or did not load in time.
    NoSoundOutput,
    // The system gave no thread to load the sound module or to read the file on (a tasks
    // limit, low memory).
    NoThread,
    // Playing
    NotOpen,
    NoSoundServer,
    PlaybackFailed,
    SoundServerLost,
};

} // namespace Platform
