// SPDX-License-Identifier: GPL-2.0-or-later
#include "x11windowsearch.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Platform {

namespace {

// Window managers put their frames between the root and the client windows; none is
// known to nest deeper than this.
constexpr int maximumFrameDepth = 3;

// xcb allocates replies with malloc, so a unique_ptr to one needs free() in place of delete.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

// Takes the reply to cookie, or null for a failed request (a window that has gone).
template<typename Cookie, typename ReplyFunction>
auto takeReply(xcb_connection_t *connection, Cookie cookie, ReplyFunction replyFunction)
{
    using Reply = std::remove_pointer_t<decltype(replyFunction(connection, cookie, nullptr))>;
    // An error handed out through this pointer belongs to the caller. It is freed at once, since a
    // null reply already tells the callers that the request failed.
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<Reply, FreeReply> reply(replyFunction(connection, cookie, &error));
    std::free(error);
    return reply;
}

// A property's value as read from a window. Type XCB_NONE stands both for a window without the
// property and for a window that has gone, so callers treat the two alike.
struct Property
{
    xcb_atom_t type = XCB_NONE;
    QByteArray value;
    // False when the value was longer than the length asked for, so that only its beginning is
    // held.
    bool complete = true;
};

// Only queues the request; takeProperty() must later collect the reply. The length counts units of
// four bytes, so 64 asks for at most 256 bytes.
xcb_get_property_cookie_t requestProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, uint32_t lengthInWords)
{
    return xcb_get_property(
        connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, lengthInWords);
}

Property takeProperty(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    const auto reply = takeReply(connection, cookie, xcb_get_property_reply);
    if (!reply || reply->type == XCB_NONE)
        return {};
    const auto *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    // The server reports in bytes_after how much of the value lay beyond the requested length.
    return {reply->type, QByteArray(value, xcb_get_property_value_length(reply.get())),
        reply->bytes_after == 0};
}

// Sends all the queries before reading the first reply, so many windows cost about one round trip
// instead of one each. The result has one entry per parent, in the same order, and the entry is
// empty for a parent that has gone.
std::vector<std::vector<xcb_window_t>> childrenOf(
    xcb_connection_t *connection, const std::vector<xcb_window_t> &parents)
{
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (const xcb_window_t parent : parents)
        cookies.push_back(xcb_query_tree(connection, parent));
    std::vector<std::vector<xcb_window_t>> children;
    for (const auto cookie : cookies) {
        const auto reply = takeReply(connection, cookie, xcb_query_tree_reply);
        const xcb_window_t *first = reply ? xcb_query_tree_children(reply.get()) : nullptr;
        const int count = reply ? xcb_query_tree_children_length(reply.get()) : 0;
        children.emplace_back(first, first + count);
    }
    return children;
}

// Tells for each window whether it has the property, at the window's own index. Length 0 fetches
// no value, but the reply still names the type, and that alone decides.
std::vector<bool> carryProperty(
    xcb_connection_t *connection, const std::vector<xcb_window_t> &windows, xcb_atom_t name)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const xcb_window_t window : windows)
        cookies.push_back(requestProperty(connection, window, name, 0));
    std::vector<bool> carried;
    for (const auto cookie : cookies)
        carried.push_back(takeProperty(connection, cookie).type != XCB_NONE);
    return carried;
}

// Reads the window manager's own list from the root window. It is empty when there is no such
// property or its type is not WINDOW, and holds at most 65536 windows, as each takes one four-byte
// unit.
std::vector<xcb_window_t> clientList(
    xcb_connection_t *connection, xcb_window_t root, const X11Atoms &atoms)
{
    const Property list
        = takeProperty(connection, requestProperty(connection, root, atoms.netClientList, 65536));
    if (list.type != XCB_ATOM_WINDOW)
        return {};
    std::vector<xcb_window_t> windows(size_t(list.value.size()) / sizeof(xcb_window_t));
    if (!windows.empty())
        std::memcpy(windows.data(), list.value.constData(), windows.size() * sizeof(xcb_window_t));
    return windows;
}

// Descends into the windows below root that carry no WM_STATE, which are frames under a
// reparenting window manager, and takes the windows with WM_STATE found inside them.
std::vector<xcb_window_t> topLevelWindows(
    xcb_connection_t *connection, xcb_window_t root, const X11Atoms &atoms)
{
    // front() is valid even if the query fails, because childrenOf() returns an entry for every
    // parent. Children without WM_STATE stay in this list as well as being searched as frames, so
    // unmanaged windows such as X11InstanceWindow's can be found.
    std::vector<xcb_window_t> topLevel = childrenOf(connection, {root}).front();
    std::vector<xcb_window_t> frames;
    const std::vector<bool> managed = carryProperty(connection, topLevel, atoms.wmState);
    for (size_t index = 0; index < topLevel.size(); ++index) {
        if (!managed[index])
            frames.push_back(topLevel[index]);
    }
    // Each round goes one level deeper: windows with WM_STATE are taken and not searched further,
    // and the rest become the next round's frames. If root holds frame 10 and 10 holds client 11,
    // the first round adds 11 to the list that already has 10.
    for (int depth = 0; depth < maximumFrameDepth && !frames.empty(); ++depth) {
        std::vector<xcb_window_t> inner;
        for (const auto &children : childrenOf(connection, frames))
            inner.insert(inner.end(), children.begin(), children.end());
        const std::vector<bool> clients = carryProperty(connection, inner, atoms.wmState);
        frames.clear();
        for (size_t index = 0; index < inner.size(); ++index)
            (clients[index] ? topLevel : frames).push_back(inner[index]);
    }
    const std::vector<xcb_window_t> listed = clientList(connection, root, atoms);
    topLevel.insert(topLevel.end(), listed.begin(), listed.end());
    // The tree and the client list largely name the same windows, and unique() drops only
    // neighbouring duplicates, so the list is sorted first. The search therefore goes by window
    // id, not by stacking order.
    std::sort(topLevel.begin(), topLevel.end());
    topLevel.erase(std::unique(topLevel.begin(), topLevel.end()), topLevel.end());
    return topLevel;
}

// Any type other than UTF8_STRING is read as Latin-1, the encoding of STRING, which setCaption()
// uses for WM_NAME when the caption fits.
QString decodeText(const Property &text, const X11Atoms &atoms)
{
    return text.type == atoms.utf8String ? QString::fromUtf8(text.value)
                                         : QString::fromLatin1(text.value);
}

// WM_CLASS holds the instance name and then the class name, each ended by a zero byte.
QString className(const Property &wmClass)
{
    // The value "foo\0TApplication\0" splits into "foo", "TApplication" and an empty part, so
    // index 1 is the class. A missing property gives a single empty part and so a null class name.
    const QList<QByteArray> parts = wmClass.value.split('\0');
    return parts.size() < 2 ? QString() : QString::fromLatin1(parts.at(1));
}

// True for a copy that is starting or handing over. A window without the property belongs to
// another program and is not passed over, but one whose property has the wrong type or size is, as
// its state cannot be read.
bool isPassingCopy(const Property &instanceState)
{
    if (instanceState.type != XCB_ATOM_CARDINAL || instanceState.value.size() != sizeof(uint32_t))
        return instanceState.type != XCB_NONE;
    uint32_t state = 0;
    std::memcpy(&state, instanceState.value.constData(), sizeof state);
    return state != uint32_t(X11InstanceState::Running);
}

// _NET_WM_NAME decides whenever it is present, even if WM_NAME would match. A title cut off at the
// requested length is longer than any match can be, so it is refused without comparing.
bool carriesKey(const Property &wmClass, const Property &netWmName, const Property &wmName,
    const X11Atoms &atoms, const X11WindowKey &key)
{
    if (className(wmClass).compare(key.className, Qt::CaseInsensitive) != 0)
        return false;
    const Property &title = netWmName.type != XCB_NONE ? netWmName : wmName;
    return title.type != XCB_NONE && title.complete
        && decodeText(title, atoms).compare(key.title, Qt::CaseInsensitive) == 0;
}

} // namespace

// The replies are read in the order of the names, so cookies[index] belongs to names[index]. An
// atom whose request fails keeps XCB_NONE.
X11Atoms internAtoms(xcb_connection_t *connection)
{
    X11Atoms atoms;
    const std::pair<const char *, xcb_atom_t *> names[] = {
        {"UTF8_STRING", &atoms.utf8String},
        {"_NET_WM_NAME", &atoms.netWmName},
        {"_NET_WM_PID", &atoms.netWmPid},
        {"WM_STATE", &atoms.wmState},
        {"_NET_CLIENT_LIST", &atoms.netClientList},
        {"_NET_ACTIVE_WINDOW", &atoms.netActiveWindow},
        {"_ARCOLINO_ACTIVATE", &atoms.activate},
        {"_ARCOLINO_INSTANCE_STATE", &atoms.instanceState},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto &[name, atom] : names)
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name));
    for (size_t index = 0; index < cookies.size(); ++index) {
        if (const auto reply = takeReply(connection, cookies[index], xcb_intern_atom_reply))
            *names[index].second = reply->atom;
    }
    return atoms;
}

xcb_window_t findTopLevelWindow(xcb_connection_t *connection, xcb_window_t root,
    const X11Atoms &atoms, const X11WindowKey &key, xcb_window_t excluded)
{
    std::vector<xcb_window_t> candidates = topLevelWindows(connection, root, atoms);
    // The caller's own window may already bear the title, and must not be found as another copy.
    std::erase(candidates, excluded);
    // A matching title has at most three bytes for each UTF-16 unit of the key.
    const uint32_t titleWords = uint32_t(std::max<qsizetype>(64, key.title.size() + 1));
    // A copy sets its state before its class, and the state is read last: a window whose
    // class is seen has its state seen too, as it is then or later.
    struct Cookies
    {
        xcb_get_property_cookie_t wmClass, netWmName, wmName, instanceState;
    };
    std::vector<Cookies> cookies;
    for (const xcb_window_t window : candidates) {
        // For a key of 100 characters titleWords is 101, or 404 bytes, enough for the 300 that a
        // match can need. The instance state comes last because the server answers a connection's
        // requests in order.
        cookies.push_back({requestProperty(connection, window, XCB_ATOM_WM_CLASS, 256),
            requestProperty(connection, window, atoms.netWmName, titleWords),
            requestProperty(connection, window, XCB_ATOM_WM_NAME, titleWords),
            requestProperty(connection, window, atoms.instanceState, 1)});
    }
    xcb_window_t found = XCB_NONE;
    // The loop runs on after a match, since the replies to all four requests per window have to be
    // collected or they would pile up in the connection.
    for (size_t index = 0; index < candidates.size(); ++index) {
        const Property wmClass = takeProperty(connection, cookies[index].wmClass);
        const Property netWmName = takeProperty(connection, cookies[index].netWmName);
        const Property wmName = takeProperty(connection, cookies[index].wmName);
        const Property instanceState = takeProperty(connection, cookies[index].instanceState);
        if (found == XCB_NONE && carriesKey(wmClass, netWmName, wmName, atoms, key)
            && !isPassingCopy(instanceState))
            found = candidates[index];
    }
    return found;
}

} // namespace Platform
