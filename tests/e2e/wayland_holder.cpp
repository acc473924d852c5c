// A Wayland client that takes the clipboard (or the primary selection) and serves it in the ways a
// paste must cope with, or clicks like a pointer; for wayland_test.sh.
//
//   wayland_holder [--primary] [--type MIME] good FILE   sends FILE whole, then closes
//   wayland_holder [--primary] [--type MIME] drip MS FILE  one byte of FILE every MS milliseconds
//   wayland_holder [--primary] [--type MIME] flood       as fast as the reader takes it, never ending
//   wayland_holder [--primary] [--type MIME] silent      keeps the pipe open and sends nothing
//   wayland_holder [--primary] [--type MIME] hello       sends "hello" and keeps the pipe open
//   wayland_holder click X Y left|middle WIDTH HEIGHT    a click at X,Y of a WIDTHxHEIGHT screen
//   wayland_holder pointer                               a pointer that stays, until ended
//
// The selection is taken through the wlr data-control protocol, as clipboard tools do: it needs no
// window and no focus. A holder prints "ready" once it holds the selection, "asked" for each request,
// "sent" when it has sent a whole FILE, and ends when another client takes the selection over. A
// reader that goes away (closes its end) is let go; the holder keeps holding.

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { kGood, kDrip, kFlood, kSilent, kHello };

struct Transfer {
    int fd = -1;
    std::size_t sent = 0;
    Clock::time_point next;  // when a drip writes its next byte
};

struct Holder {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    Mode mode = Mode::kGood;
    std::chrono::milliseconds interval{0};
    std::string bytes;
    std::vector<Transfer> transfers;
    bool cancelled = false;
};

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "wayland_holder: %s\n", what);
    std::exit(2);
}

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* holder = static_cast<Holder*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && holder->seat == nullptr) {
        holder->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        holder->dataControl = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        holder->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

const wl_registry_listener kRegistryListener = {Global, [](void*, wl_registry*, uint32_t) {}};

// What other clients put into the selection is not ours to read: their offers are let go.
void DropOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer != nullptr)
        zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
    .selection = DropOffer,
    .finished = [](void*, zwlr_data_control_device_v1*) {},
    .primary_selection = DropOffer,
};

void Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
    auto* holder = static_cast<Holder*>(data);
    Say("asked");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    holder->transfers.push_back({fd, 0, Clock::now()});
}

const zwlr_data_control_source_v1_listener kSourceListener = {
    .send = Send,
    .cancelled = [](void* data,
                    zwlr_data_control_source_v1*) { static_cast<Holder*>(data)->cancelled = true; },
};

// Writes what `transfer` has to write now; false once it is over (sent whole, or its reader gone).
bool Serve(Holder& holder, Transfer& transfer) {
    static const std::string kFlood(1 << 16, 'a');
    static const std::string kHello = "hello";
    const std::string* source = &holder.bytes;
    std::size_t limit = holder.bytes.size();
    switch (holder.mode) {
        case Mode::kSilent:
            return true;
        case Mode::kHello:
            source = &kHello;
            limit = kHello.size();
            break;
        case Mode::kFlood:
            source = &kFlood;
            limit = kFlood.size();
            transfer.sent %= kFlood.size();
            break;
        case Mode::kDrip:
            if (Clock::now() < transfer.next)
                return true;
            limit = std::min(limit, transfer.sent + 1);
            transfer.next = Clock::now() + holder.interval;
            break;
        case Mode::kGood:
            break;
    }
    while (transfer.sent < limit) {
        const ssize_t n = write(transfer.fd, source->data() + transfer.sent, limit - transfer.sent);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;  // EPIPE: the reader is gone
        transfer.sent += static_cast<std::size_t>(n);
    }
    if (transfer.sent < holder.bytes.size() || holder.mode != Mode::kGood)
        return true;
    Say("sent");
    return false;
}

int Click(Holder& holder, int argc, char** argv) {
    if (argc != 7)
        Die("usage: click X Y left|middle WIDTH HEIGHT");
    if (holder.pointers == nullptr)
        Die("the compositor offers no virtual pointers");
    const auto x = static_cast<uint32_t>(std::atoi(argv[2]));
    const auto y = static_cast<uint32_t>(std::atoi(argv[3]));
    const uint32_t button = std::strcmp(argv[4], "middle") == 0 ? BTN_MIDDLE : BTN_LEFT;
    const auto width = static_cast<uint32_t>(std::atoi(argv[5]));
    const auto height = static_cast<uint32_t>(std::atoi(argv[6]));
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(holder.pointers, holder.seat);
    uint32_t time = 0;
    zwlr_virtual_pointer_v1_motion_absolute(pointer, time, x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(holder.display);
    zwlr_virtual_pointer_v1_button(pointer, time += 10, button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(holder.display);
    zwlr_virtual_pointer_v1_button(pointer, time += 50, button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(holder.display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(holder.display);
    wl_display_disconnect(holder.display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Holder holder;
    holder.display = wl_display_connect(nullptr);
    if (holder.display == nullptr)
        Die("no Wayland display");
    wl_registry* registry = wl_display_get_registry(holder.display);
    wl_registry_add_listener(registry, &kRegistryListener, &holder);
    wl_display_roundtrip(holder.display);
    if (holder.seat == nullptr)
        Die("the compositor has no seat");
    if (argc >= 2 && std::strcmp(argv[1], "click") == 0)
        return Click(holder, argc, argv);
    // The seat has a pointer only while a pointer device exists, and a client learns of it a moment
    // later: a click from a device made just for it can come and go before the window takes it in.
    if (argc >= 2 && std::strcmp(argv[1], "pointer") == 0) {
        if (holder.pointers == nullptr)
            Die("the compositor offers no virtual pointers");
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(holder.pointers, holder.seat);
        wl_display_roundtrip(holder.display);
        Say("ready");
        while (wl_display_dispatch(holder.display) >= 0) {
        }
        return 0;
    }

    bool primary = false;
    std::vector<const char*> types;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--primary") == 0)
            primary = true;
        else if (std::strcmp(argv[arg], "--type") == 0 && arg + 1 < argc)
            types.push_back(argv[++arg]);
        else
            Die("unknown option");
    }
    if (types.empty())
        types = {"text/plain;charset=utf-8", "text/plain"};
    if (arg >= argc)
        Die("no mode given");
    const std::string mode = argv[arg++];
    const char* file = nullptr;
    if (mode == "good") {
        holder.mode = Mode::kGood;
        file = arg < argc ? argv[arg++] : nullptr;
    } else if (mode == "drip" && arg + 1 < argc) {
        holder.mode = Mode::kDrip;
        holder.interval = std::chrono::milliseconds(std::atoi(argv[arg++]));
        file = argv[arg++];
    } else if (mode == "flood") {
        holder.mode = Mode::kFlood;
    } else if (mode == "silent") {
        holder.mode = Mode::kSilent;
    } else if (mode == "hello") {
        holder.mode = Mode::kHello;
    } else {
        Die("unknown mode, or its arguments are missing");
    }
    if ((holder.mode == Mode::kGood || holder.mode == Mode::kDrip)) {
        if (file == nullptr)
            Die("no FILE given");
        std::ifstream in(file, std::ios::binary);
        if (!in)
            Die("cannot read FILE");
        holder.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (holder.dataControl == nullptr)
        Die("the compositor offers no data control");
    if (primary && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(holder.dataControl)) < 2)
        Die("the compositor's data control has no primary selection");

    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(holder.dataControl, holder.seat);
    zwlr_data_control_device_v1_add_listener(device, &kDeviceListener, &holder);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(holder.dataControl);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &holder);
    for (const char* type : types)
        zwlr_data_control_source_v1_offer(source, type);
    if (primary)
        zwlr_data_control_device_v1_set_primary_selection(device, source);
    else
        zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(holder.display);
    Say("ready");

    while (!holder.cancelled) {
        while (wl_display_prepare_read(holder.display) != 0)
            wl_display_dispatch_pending(holder.display);
        wl_display_flush(holder.display);
        std::vector<pollfd> fds{{wl_display_get_fd(holder.display), POLLIN, 0}};
        int timeout = -1;
        for (const Transfer& transfer : holder.transfers) {
            if (holder.mode == Mode::kDrip) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(transfer.next - Clock::now());
                timeout = std::max(0, timeout < 0 ? static_cast<int>(wait.count())
                                                  : std::min(timeout, static_cast<int>(wait.count())));
                fds.push_back({transfer.fd, 0, 0});  // a reader that goes away shows as POLLERR
            } else {
                fds.push_back({transfer.fd, holder.mode == Mode::kSilent ? short{0} : short{POLLOUT}, 0});
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(holder.display);
            Die("poll failed");
        }
        if ((fds[0].revents & POLLIN) != 0)
            wl_display_read_events(holder.display);
        else
            wl_display_cancel_read(holder.display);
        wl_display_dispatch_pending(holder.display);
        std::vector<Transfer> going;
        for (std::size_t i = 0; i < holder.transfers.size(); ++i) {
            Transfer& transfer = holder.transfers[i];
            const bool gone = i + 1 < fds.size() && (fds[i + 1].revents & (POLLERR | POLLHUP)) != 0;
            if (!gone && Serve(holder, transfer))
                going.push_back(transfer);
            else
                close(transfer.fd);
        }
        holder.transfers = std::move(going);
    }
    for (const Transfer& transfer : holder.transfers)
        close(transfer.fd);
    zwlr_data_control_source_v1_destroy(source);
    zwlr_data_control_device_v1_destroy(device);
    wl_display_roundtrip(holder.display);
    wl_display_disconnect(holder.display);
    return 0;
}
