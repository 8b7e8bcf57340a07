// SPDX-License-Identifier: GPL-2.0-or-later
// The codes that TMediaPlayer::LastError() reports: 0 after a successful operation,
// otherwise what went wrong with the sound file or with the sound server.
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
    // Playing
    NotOpen,
    NoSoundServer,
    PlaybackFailed,
    SoundServerLost,
};

} // namespace Platform
