// SPDX-License-Identifier: GPL-2.0-or-later
#include "startupnotification.h"

#include <cstdlib>
#include <cstring>

namespace StartupNotification {

namespace {

constexpr size_t pieceSize = 20;
constexpr char timePrefix[] = "_TIME";

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool needsEscape(char character)
{
    return character == ' ' || character == '"' || character == '\\';
}

} // namespace

bool isUsableId(const char *id)
{
    if (!id || !*id)
        return false;
    for (size_t length = 0; id[length]; ++length) {
        const auto byte = static_cast<unsigned char>(id[length]);
        if (length == idLimit || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

uint32_t timestampOf(const char *id)
{
    if (!isUsableId(id))
        return 0;
    const char *found = nullptr;
    for (const char *at = std::strstr(id, timePrefix); at; at = std::strstr(at + 1, timePrefix))
        found = at;
    if (!found || !found[sizeof timePrefix - 1])
        return 0;
    uint64_t time = 0;
    for (const char *digit = found + sizeof timePrefix - 1; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return 0;
        time = time * 10 + uint64_t(*digit - '0');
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
    const xcb_atom_t begin = atomNamed(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atomNamed(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    const size_t total = std::strlen(message) + 1;
    for (size_t sent = 0; sent < total; sent += pieceSize) {
        xcb_client_message_event_t piece = {};
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = sender;
        piece.type = sent == 0 ? begin : more;
        std::memcpy(
            piece.data.data8, message + sent, total - sent < pieceSize ? total - sent : pieceSize);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
            reinterpret_cast<const char *>(&piece));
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
