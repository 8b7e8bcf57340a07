// SPDX-License-Identifier: GPL-2.0-or-later
#include "start/displaydecision.h"

namespace Start {

namespace {

struct KnownPlugin
{
    const char *name;
    const char *fileName;
    DisplayKind kind;
};

// The platform plugins that Debian's Qt 6.4 ships (qt6-base, qt6-wayland), by the key Qt
// loads them with. A name not listed here is taken as a plugin that is not installed.
constexpr KnownPlugin knownPlugins[] = {
    {"xcb", "libqxcb.so", DisplayKind::X11},
    {"wayland", "libqwayland-generic.so", DisplayKind::Wayland},
    {"wayland-egl", "libqwayland-egl.so", DisplayKind::Wayland},
    {"wayland-xcomposite-egl", "libqwayland-xcomposite-egl.so", DisplayKind::Wayland},
    {"wayland-xcomposite-glx", "libqwayland-xcomposite-glx.so", DisplayKind::Wayland},
    {"offscreen", "libqoffscreen.so", DisplayKind::Headless},
    {"minimal", "libqminimal.so", DisplayKind::Headless},
    {"minimalegl", "libqminimalegl.so", DisplayKind::Headless},
    {"vnc", "libqvnc.so", DisplayKind::Headless},
    {"eglfs", "libqeglfs.so", DisplayKind::Headless},
    {"linuxfb", "libqlinuxfb.so", DisplayKind::Headless},
    {"vkkhrdisplay", "libqvkkhrdisplay.so", DisplayKind::Headless},
};

const KnownPlugin *findPlugin(const char *name)
{
    for (const KnownPlugin &plugin : knownPlugins) {
        if (std::strcmp(plugin.name, name) == 0)
            return &plugin;
    }
    return nullptr;
}

bool isSet(const DisplayProbe &probe, const char *name)
{
    return probe.environment(name) != nullptr;
}

// Whether value holds "gnome" in any case, as Qt 5 looked for it.
bool namesGnome(const char *value)
{
    constexpr char gnome[] = "gnome";
    for (const char *at = value; at && *at; ++at) {
        size_t matched = 0;
        while (gnome[matched] && (at[matched] | 0x20) == gnome[matched])
            ++matched;
        if (!gnome[matched])
            return true;
    }
    return false;
}

// GNOME draws no title bar for a native window and does not let it be placed, nor brought
// back from a minimised state without a launcher's token; on Xwayland it does all three.
bool gnomeDesktop(const DisplayProbe &probe)
{
    return namesGnome(probe.environment("XDG_CURRENT_DESKTOP"))
        || namesGnome(probe.environment("XDG_SESSION_DESKTOP"));
}

FixedText<1024> platformList(const DisplayProbe &probe)
{
    const char *requested = probe.environment("QT_QPA_PLATFORM");
    if (requested && *requested)
        return FixedText<1024>(requested);
    FixedText<1024> list;
    const char *session = probe.environment("XDG_SESSION_TYPE");
    if (isSet(probe, "WAYLAND_DISPLAY") || (session && std::strcmp(session, "wayland") == 0))
        list.append(gnomeDesktop(probe) ? "xcb;wayland;" : "wayland;");
    list.append("xcb");
    return list;
}

// The plugin name of entry: up to the first ":" that follows a non-empty part, in lower
// case; empty parts before it are skipped as Qt skips them.
FixedText<256> pluginName(const char *entry, size_t length)
{
    size_t start = 0;
    while (start < length && entry[start] == ':')
        ++start;
    size_t end = start;
    while (end < length && entry[end] != ':')
        ++end;
    FixedText<256> name;
    for (size_t at = start; at < end; ++at) {
        const char c = entry[at];
        name.append(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    }
    return name;
}

template<size_t N>
void noteFailure(FixedText<N> &failure, const char *name, const char *why, const char *what = "")
{
    if (!failure.empty())
        failure.append("; ");
    failure.append('"').append(name).append("\": ").append(why).append(what);
}

} // namespace

Path waylandSocketPath(const DisplayProbe &probe)
{
    const char *name = probe.environment("WAYLAND_DISPLAY");
    if (!name)
        name = "wayland-0";
    if (name[0] == '/')
        return Path(name);
    const char *runtime = probe.environment("XDG_RUNTIME_DIR");
    if (!runtime)
        return Path();
    Path path(runtime);
    path.append('/').append(name);
    return path.overflowed() ? Path() : path;
}

DisplayDecision decideDisplay(DisplayProbe &probe)
{
    DisplayDecision decision;
    const Path socket = waylandSocketPath(probe);
    const char *session = probe.environment("XDG_SESSION_TYPE");
    const bool waylandNamed
        = isSet(probe, "WAYLAND_DISPLAY") || (session && std::strcmp(session, "wayland") == 0);
    // Asked at most once: the answer serves the session and every Wayland entry.
    int waylandAnswer = -1;
    auto waylandAnswers = [&] {
        if (waylandAnswer < 0)
            waylandAnswer = !socket.empty() && probe.waylandReachable(socket.c_str()) ? 1 : 0;
        return waylandAnswer == 1;
    };
    decision.waylandSession = waylandNamed && waylandAnswers();
    if (decision.waylandSession)
        decision.waylandSocket = socket;

    const FixedText<1024> list = platformList(probe);
    const char *at = list.c_str();
    while (*at) {
        const char *end = std::strchr(at, ';');
        const size_t length = end ? size_t(end - at) : std::strlen(at);
        const FixedText<256> name = pluginName(at, length);
        const char *entry = at;
        at += length + (end ? 1 : 0);
        if (name.empty())
            continue;
        const KnownPlugin *plugin = findPlugin(name.c_str());
        if (!plugin || !probe.pluginInstalled(plugin->fileName)) {
            noteFailure(decision.failure, name.c_str(), "no such platform plugin is installed");
            continue;
        }
        if (plugin->kind == DisplayKind::X11 && !probe.x11Reachable()) {
            const char *display = probe.environment("DISPLAY");
            if (!display)
                noteFailure(decision.failure, name.c_str(), "DISPLAY is not set");
            else
                noteFailure(
                    decision.failure, name.c_str(), "no X server answers at DISPLAY=", display);
            continue;
        }
        if (plugin->kind == DisplayKind::Wayland && !waylandAnswers()) {
            if (socket.empty())
                noteFailure(decision.failure, name.c_str(),
                    "no Wayland socket can be named (XDG_RUNTIME_DIR is not set)");
            else
                noteFailure(decision.failure, name.c_str(), "no Wayland compositor answers at ",
                    socket.c_str());
            continue;
        }
        decision.kind = plugin->kind;
        decision.entry.append(entry, length);
        decision.failure.clear();
        return decision;
    }
    if (decision.failure.empty())
        decision.failure.append("QT_QPA_PLATFORM names no platform");
    return decision;
}

} // namespace Start
