// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/keywindow.h"

#include "instance/casefolding.h"

#include <cstring>
#include <unistd.h>

namespace Instance {

namespace {

constexpr const char *className = "TApplication";

// Window managers put their frames between the root and the client windows; none is
// known to nest deeper than this.
constexpr int maximumFrameDepth = 3;

// A growing list of windows, on the C heap: the start path has no C++ runtime.
class WindowList
{
public:
    WindowList() = default;
    ~WindowList() { std::free(m_items); }
    WindowList(const WindowList &) = delete;
    WindowList &operator=(const WindowList &) = delete;

    void append(const xcb_window_t *items, size_t count)
    {
        if (count == 0)
            return;
        if (m_size + count > m_capacity) {
            const size_t capacity = (m_size + count) * 2;
            void *grown = std::realloc(m_items, capacity * sizeof(xcb_window_t));
            if (!grown)
                return;
            m_items = static_cast<xcb_window_t *>(grown);
            m_capacity = capacity;
        }
        std::memcpy(m_items + m_size, items, count * sizeof(xcb_window_t));
        m_size += count;
    }
    void append(xcb_window_t window) { append(&window, 1); }
    void clear() { m_size = 0; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    xcb_window_t operator[](size_t index) const { return m_items[index]; }
    bool contains(xcb_window_t window) const
    {
        for (size_t index = 0; index < m_size; ++index) {
            if (m_items[index] == window)
                return true;
        }
        return false;
    }

private:
    xcb_window_t *m_items = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Cookies of one request per window, sent together before the first reply is read.
template<typename Cookie>
class CookieList
{
public:
    explicit CookieList(size_t count)
        : m_items(static_cast<Cookie *>(std::calloc(count ? count : 1, sizeof(Cookie))))
    { }
    ~CookieList() { std::free(m_items); }
    CookieList(const CookieList &) = delete;
    CookieList &operator=(const CookieList &) = delete;
    Cookie &operator[](size_t index) { return m_items[index]; }
    bool valid() const { return m_items != nullptr; }

private:
    Cookie *m_items;
};

xcb_get_property_cookie_t requestProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, uint32_t lengthInWords)
{
    return xcb_get_property(
        connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, lengthInWords);
}

using Property = X11::Reply<xcb_get_property_reply_t>;

Property takeProperty(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    return X11::take(connection, cookie, xcb_get_property_reply);
}

bool present(const Property &property)
{
    return property && property->type != XCB_NONE;
}

// The children of every parent, appended to children.
void childrenOf(xcb_connection_t *connection, const WindowList &parents, WindowList &children)
{
    CookieList<xcb_query_tree_cookie_t> cookies(parents.size());
    if (!cookies.valid())
        return;
    for (size_t index = 0; index < parents.size(); ++index)
        cookies[index] = xcb_query_tree(connection, parents[index]);
    for (size_t index = 0; index < parents.size(); ++index) {
        const auto reply = X11::take(connection, cookies[index], xcb_query_tree_reply);
        if (reply)
            children.append(xcb_query_tree_children(reply.get()),
                size_t(xcb_query_tree_children_length(reply.get())));
    }
}

// Splits windows into those that carry WM_STATE (clients) and those that do not (frames).
void sortByWmState(xcb_connection_t *connection, const WindowList &windows, xcb_atom_t wmState,
    WindowList &clients, WindowList &frames)
{
    CookieList<xcb_get_property_cookie_t> cookies(windows.size());
    if (!cookies.valid())
        return;
    for (size_t index = 0; index < windows.size(); ++index)
        cookies[index] = requestProperty(connection, windows[index], wmState, 0);
    for (size_t index = 0; index < windows.size(); ++index)
        (present(takeProperty(connection, cookies[index])) ? clients : frames)
            .append(windows[index]);
}

// The root's children; under a reparenting window manager the windows with WM_STATE
// inside its frames (children without it); and every window in _NET_CLIENT_LIST.
void topLevelWindows(
    xcb_connection_t *connection, xcb_window_t root, const KeyAtoms &atoms, WindowList &topLevel)
{
    const auto listCookie = requestProperty(connection, root, atoms.netClientList, 65536);
    WindowList roots;
    roots.append(root);
    WindowList children;
    childrenOf(connection, roots, children);
    WindowList frames;
    WindowList managed;
    sortByWmState(connection, children, atoms.wmState, managed, frames);
    for (size_t index = 0; index < children.size(); ++index)
        topLevel.append(children[index]);
    for (int depth = 0; depth < maximumFrameDepth && !frames.empty(); ++depth) {
        WindowList inner;
        childrenOf(connection, frames, inner);
        WindowList clients;
        frames.clear();
        sortByWmState(connection, inner, atoms.wmState, clients, frames);
        for (size_t index = 0; index < clients.size(); ++index)
            topLevel.append(clients[index]);
    }
    const Property list = takeProperty(connection, listCookie);
    if (present(list) && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
        const size_t count = size_t(xcb_get_property_value_length(list.get())) / 4;
        for (size_t index = 0; index < count; ++index) {
            if (!topLevel.contains(windows[index]))
                topLevel.append(windows[index]);
        }
    }
}

const char *valueOf(const Property &property, size_t &length)
{
    length = size_t(xcb_get_property_value_length(property.get()));
    return static_cast<const char *>(xcb_get_property_value(property.get()));
}

// WM_CLASS holds the instance name and then the class name, each ended by a zero byte.
bool classMatches(const Property &wmClass)
{
    if (!present(wmClass))
        return false;
    size_t length = 0;
    const char *value = valueOf(wmClass, length);
    const char *instanceEnd = static_cast<const char *>(std::memchr(value, '\0', length));
    if (!instanceEnd)
        return false;
    const char *name = instanceEnd + 1;
    const size_t rest = length - size_t(name - value);
    const char *nameEnd = static_cast<const char *>(std::memchr(name, '\0', rest));
    const size_t nameLength = nameEnd ? size_t(nameEnd - name) : rest;
    return equalIgnoringCase(
        name, nameLength, Encoding::Latin1, className, std::strlen(className), Encoding::Latin1);
}

bool titleMatches(
    const Property &netWmName, const Property &wmName, const KeyAtoms &atoms, const char *title)
{
    const Property &text = present(netWmName) ? netWmName : wmName;
    if (!present(text) || text->bytes_after != 0)
        return false;
    size_t length = 0;
    const char *value = valueOf(text, length);
    const Encoding encoding = text->type == atoms.utf8String ? Encoding::Utf8 : Encoding::Latin1;
    return equalIgnoringCase(value, length, encoding, title, std::strlen(title), Encoding::Utf8);
}

// The one 32-bit number a CARDINAL property holds; false for anything else.
bool cardinalOf(const Property &property, uint32_t &value)
{
    if (!present(property) || property->type != XCB_ATOM_CARDINAL || property->format != 32
        || xcb_get_property_value_length(property.get()) != 4)
        return false;
    std::memcpy(&value, xcb_get_property_value(property.get()), sizeof value);
    return true;
}

bool isPassingCopy(
    const Property &instanceState, const Property &processId, const ClaimsInProgress &inProgress)
{
    if (!present(instanceState))
        return false;
    uint32_t state = 0;
    if (!cardinalOf(instanceState, state))
        return true;
    uint32_t process = 0;
    if (state == uint32_t(KeyState::Starting) && cardinalOf(processId, process)
        && inProgress.contains(process))
        return false;
    return state != uint32_t(KeyState::Running);
}

bool fitsLatin1(const char *utf8)
{
    for (const char *at = utf8; *at; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        // Only U+0000..U+00FF: ASCII, or a two-byte sequence led by 0xC2 or 0xC3.
        if (c >= 0x80 && c != 0xC2 && c != 0xC3)
            return false;
    }
    return true;
}

size_t toLatin1(const char *utf8, char *out, size_t capacity)
{
    size_t length = 0;
    for (const char *at = utf8; *at && length < capacity; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == 0xC2 || c == 0xC3) {
            const auto next = static_cast<unsigned char>(*++at);
            if (!next)
                break;
            out[length++] = char(((c & 0x03) << 6) | (next & 0x3F));
        } else {
            out[length++] = char(c);
        }
    }
    return length;
}

void changeProperty(KeyWindow &key, xcb_atom_t name, xcb_atom_t type, uint8_t format, size_t count,
    const void *value)
{
    xcb_change_property(key.connection, XCB_PROP_MODE_REPLACE, key.window, name, type, format,
        uint32_t(count), value);
}

// The title in both of X's forms: WM_NAME in Latin-1 where the text fits, for programs that
// read only that property, and _NET_WM_NAME in UTF-8.
void writeCaption(KeyWindow &key, const char *caption)
{
    const bool latin1 = fitsLatin1(caption);
    char legacy[1024];
    const size_t legacyLength = latin1 ? toLatin1(caption, legacy, sizeof legacy) : 0;
    changeProperty(key, XCB_ATOM_WM_NAME,
        latin1 ? xcb_atom_t(XCB_ATOM_STRING) : key.atoms.utf8String, 8,
        latin1 ? legacyLength : std::strlen(caption), latin1 ? legacy : caption);
    changeProperty(
        key, key.atoms.netWmName, key.atoms.utf8String, 8, std::strlen(caption), caption);
}

} // namespace

bool ClaimsInProgress::contains(uint32_t process) const
{
    for (size_t index = 0; index < count; ++index) {
        if (processes[index] == process)
            return true;
    }
    return false;
}

KeyAtoms internKeyAtoms(xcb_connection_t *connection)
{
    KeyAtoms atoms;
    const char *const names[] = {"UTF8_STRING", "_NET_WM_NAME", "_NET_WM_PID", "WM_STATE",
        "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_ARCOLINO_ACTIVATE", "_ARCOLINO_INSTANCE_STATE"};
    xcb_atom_t *targets[] = {&atoms.utf8String, &atoms.netWmName, &atoms.netWmPid, &atoms.wmState,
        &atoms.netClientList, &atoms.netActiveWindow, &atoms.activate, &atoms.instanceState};
    constexpr size_t count = sizeof names / sizeof names[0];
    xcb_atom_t interned[count] = {};
    X11::internAtoms(connection, names, interned, count);
    for (size_t index = 0; index < count; ++index)
        *targets[index] = interned[index];
    return atoms;
}

bool createKeyWindow(KeyWindow &key, xcb_connection_t *connection, int screenNumber,
    const char *initialCaption, KeyState state)
{
    key = {};
    key.connection = connection;
    key.root = X11::rootOfScreen(connection, screenNumber);
    if (key.root == XCB_NONE)
        return false;
    key.window = xcb_generate_id(connection);
    key.atoms = internKeyAtoms(connection);
    // Never mapped, so the size is never seen; X allows no window of size 0.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, key.window, key.root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The state comes before the class: a search that sees the class sees the state too.
    setKeyState(key, state);
    Start::FixedText<1024> instance;
    toLowerCase(initialCaption, instance);
    char wmClass[1100];
    const size_t instanceLength = toLatin1(instance.c_str(), wmClass, 1024);
    wmClass[instanceLength] = '\0';
    std::memcpy(wmClass + instanceLength + 1, className, std::strlen(className) + 1);
    changeProperty(key, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        instanceLength + 1 + std::strlen(className) + 1, wmClass);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    changeProperty(key, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
    const auto processId = uint32_t(getpid());
    changeProperty(key, key.atoms.netWmPid, XCB_ATOM_CARDINAL, 32, 1, &processId);
    writeCaption(key, initialCaption);
    // Watched only from here on, so that the first notice of a title change is the claim's.
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, key.window, XCB_CW_EVENT_MASK, &eventMask);
    xcb_flush(connection);
    return true;
}

void destroyKeyWindow(KeyWindow &key)
{
    if (key.connection)
        xcb_disconnect(key.connection);
    key = {};
}

void setKeyState(KeyWindow &key, KeyState state)
{
    const auto value = uint32_t(state);
    changeProperty(key, key.atoms.instanceState, XCB_ATOM_CARDINAL, 32, 1, &value);
}

xcb_timestamp_t setKeyCaption(KeyWindow &key, const char *caption)
{
    writeCaption(key, caption);
    xcb_flush(key.connection);
    // The notice of the change comes once the server has applied it, so the next copy's
    // search sees the title; it also carries the server's time, which a hand-over passes on.
    while (const X11::Event event {xcb_wait_for_event(key.connection)}) {
        uint32_t time = 0;
        if (isHandOver(key, event.get(), time)) {
            ++key.pendingActivations;
            key.pendingUserTime = time;
            continue;
        }
        if (X11::eventType(event.get()) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
        if (notify->window == key.window && notify->atom == key.atoms.netWmName)
            return notify->time;
    }
    return XCB_CURRENT_TIME;
}

xcb_window_t findKeyWindow(xcb_connection_t *connection, xcb_window_t root, const KeyAtoms &atoms,
    const char *title, xcb_window_t excluded, const ClaimsInProgress &inProgress)
{
    WindowList candidates;
    topLevelWindows(connection, root, atoms, candidates);
    // A matching title has at most four bytes for each byte of the key.
    const uint32_t titleWords = uint32_t(std::strlen(title) + 16);
    // The owner counts only for a claim in progress; otherwise it is not asked for.
    const bool askOwner = inProgress.count > 0;
    struct Cookies
    {
        xcb_get_property_cookie_t wmClass, netWmName, wmName, processId, instanceState;
    };
    CookieList<Cookies> cookies(candidates.size());
    if (!cookies.valid())
        return XCB_NONE;
    for (size_t index = 0; index < candidates.size(); ++index) {
        const xcb_window_t window = candidates[index];
        // The state is asked for last: a window whose class is seen has its state seen
        // too, as it is then or later.
        cookies[index] = {requestProperty(connection, window, XCB_ATOM_WM_CLASS, 256),
            requestProperty(connection, window, atoms.netWmName, titleWords),
            requestProperty(connection, window, XCB_ATOM_WM_NAME, titleWords),
            askOwner ? requestProperty(connection, window, atoms.netWmPid, 1)
                     : xcb_get_property_cookie_t {},
            requestProperty(connection, window, atoms.instanceState, 1)};
    }
    xcb_window_t found = XCB_NONE;
    for (size_t index = 0; index < candidates.size(); ++index) {
        const Property wmClass = takeProperty(connection, cookies[index].wmClass);
        const Property netWmName = takeProperty(connection, cookies[index].netWmName);
        const Property wmName = takeProperty(connection, cookies[index].wmName);
        const Property processId
            = askOwner ? takeProperty(connection, cookies[index].processId) : Property();
        const Property instanceState = takeProperty(connection, cookies[index].instanceState);
        if (found == XCB_NONE && candidates[index] != excluded && classMatches(wmClass)
            && titleMatches(netWmName, wmName, atoms, title)
            && !isPassingCopy(instanceState, processId, inProgress))
            found = candidates[index];
    }
    return found;
}

void sendHandOver(xcb_connection_t *connection, xcb_window_t root, const KeyAtoms &atoms,
    xcb_window_t found, xcb_window_t from, xcb_timestamp_t time)
{
    X11::sendClientMessage(
        connection, found, XCB_EVENT_MASK_NO_EVENT, found, atoms.activate, {time, from, 0, 0, 0});
    // For a window of another program: it comes forward only if the window manager brings it.
    X11::sendToWindowManager(
        connection, root, found, atoms.netActiveWindow, {X11::pagerSource, time, XCB_NONE, 0, 0});
    X11::synchronise(connection);
}

bool isHandOver(const KeyWindow &key, const xcb_generic_event_t *event, uint32_t &time)
{
    if (X11::eventType(event) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
    if (message->window != key.window || message->type != key.atoms.activate)
        return false;
    time = message->data.data32[0];
    return true;
}

} // namespace Instance
