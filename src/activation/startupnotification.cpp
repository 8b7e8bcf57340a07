// SPDX-License-Identifier: GPL-2.0-or-later
#include "activation/startupnotification.h"

#include "start/x11.h"

#include <cstring>

namespace StartupNotification {

namespace {

// Reads the launch time out of a startup id and ends its launch sequence over X11. endSequence
// builds the remove message on its stack and gives it to sendMessage, which cuts it into client
// messages. Reading the time and building the message both start with isUsableId, which bounds the
// id's length.
constexpr size_t pieceSize = 20;
constexpr char timePrefix[] = "_TIME";

bool needsEscape(char character)
{
    return character == ' ' || character == '"' || character == '\\';
}

bool isUsableId(const char *id)
{
    return id && arcolino_startup_id_usable(id, arcolino_token_length(id));
}

} // namespace

uint32_t timestampOf(const char *id)
{
    if (!isUsableId(id))
        return 0;
    const char *found = nullptr;
    // The last marker counts, as the text before it may contain another: a_TIME5_TIME42 gives 42.
    for (const char *at = std::strstr(id, timePrefix); at; at = std::strstr(at + 1, timePrefix))
        found = at;
    if (!found || !found[sizeof timePrefix - 1])
        return 0;
    uint64_t time = 0;
    for (const char *digit = found + sizeof timePrefix - 1; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return 0;
        time = time * 10 + uint64_t(*digit - '0');
        // Tested after each digit, so the 64-bit sum cannot wrap: 4294967295 is returned,
        // 4294967296 gives 0.
        if (time > UINT32_MAX)
            return 0;
    }
    return uint32_t(time);
}

bool removeMessage(const char *id, char (&message)[messageLimit])
{
    if (!isUsableId(id))
        return false;
    std::strcpy(message, "remove: ID=");
    size_t length = std::strlen(message);
    for (const char *at = id; *at; ++at) {
        // At worst each byte of the id doubles, 1024 to 2048, which messageLimit allows for.
        if (needsEscape(*at))
            message[length++] = '\\';
        message[length++] = *at;
    }
    message[length] = '\0';
    return true;
}

void sendMessage(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t sender, const char *message)
{
    const char *const names[] = {"_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"};
    xcb_atom_t atoms[2] = {};
    X11::internAtoms(connection, names, atoms, 2);
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE)
        return;
    const size_t total = std::strlen(message) + 1;
    for (size_t sent = 0; sent < total; sent += pieceSize) {
        uint8_t piece[pieceSize] = {};
        // A message of 45 characters is 46 bytes with its NUL: pieces of 20, 20 and 6, the last
        // filled up with zeros.
        std::memcpy(piece, message + sent, total - sent < pieceSize ? total - sent : pieceSize);
        X11::sendClientMessageBytes(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE, sender,
            sent == 0 ? atoms[0] : atoms[1], piece);
    }
    xcb_flush(connection);
}

void endSequence(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t sender, const char *id)
{
    char message[messageLimit];
    if (removeMessage(id, message))
        sendMessage(connection, root, sender, message);
}

} // namespace StartupNotification
