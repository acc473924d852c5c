#include "platform/ui/wayland_selection.h"

#include <QGuiApplication>

#if ORLAVANE_HAVE_WAYLAND
#include <fcntl.h>
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "primary-selection-unstable-v1-client-protocol.h"
#endif

namespace platform {

#if ORLAVANE_HAVE_WAYLAND

namespace {

using Clock = std::chrono::steady_clock;

// What one offer says it can give, and how to ask it: the clipboard's offers and the primary
// selection's are objects of two protocols that work alike.
struct Offer {
    wl_proxy* proxy = nullptr;
    void (*receive)(wl_proxy*, const char*, int) = nullptr;
    void (*destroy)(wl_proxy*) = nullptr;
    std::vector<std::string> types;

    ~Offer() {
        if (proxy != nullptr)
            destroy(proxy);
    }
};

// The offer a device holds as its selection; the others it was sent (for a drag) are dropped.
class SelectionSlot {
  public:
    // A new offer: its types follow at once, and then, if it is the selection, the device says so.
    Offer* Introduce(std::unique_ptr<Offer> offer) {
        introduced_ = std::move(offer);
        return introduced_.get();
    }
    void Select(wl_proxy* proxy) {
        if (proxy == nullptr) {
            current_.reset();
        } else if (introduced_ != nullptr && introduced_->proxy == proxy) {
            current_ = std::move(introduced_);
        }
    }
    // A drag's offer is Qt's to handle: this device's own copy of it goes at once.
    void DropIntroduced() { introduced_.reset(); }
    const Offer* Current() const { return current_.get(); }
    void Clear() {
        introduced_.reset();
        current_.reset();
    }

  private:
    std::unique_ptr<Offer> introduced_;
    std::unique_ptr<Offer> current_;
};

void AddType(void* data, const char* type) {
    static_cast<Offer*>(data)->types.emplace_back(type);
}

// The core protocol's clipboard.
const wl_data_offer_listener kDataOfferListener = {
    .offer = [](void* data, wl_data_offer*, const char* type) { AddType(data, type); },
    .source_actions = [](void*, wl_data_offer*, uint32_t) {},
    .action = [](void*, wl_data_offer*, uint32_t) {},
};

const wl_data_device_listener kDataDeviceListener = {
    .data_offer =
        [](void* data, wl_data_device*, wl_data_offer* proxy) {
            auto offer = std::make_unique<Offer>();
            offer->proxy = reinterpret_cast<wl_proxy*>(proxy);
            offer->receive = [](wl_proxy* p, const char* type, int fd) {
                wl_data_offer_receive(reinterpret_cast<wl_data_offer*>(p), type, fd);
            };
            offer->destroy = [](wl_proxy* p) { wl_data_offer_destroy(reinterpret_cast<wl_data_offer*>(p)); };
            wl_data_offer_add_listener(proxy, &kDataOfferListener,
                                       static_cast<SelectionSlot*>(data)->Introduce(std::move(offer)));
        },
    .enter = [](void* data, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                wl_data_offer*) { static_cast<SelectionSlot*>(data)->DropIntroduced(); },
    .leave = [](void*, wl_data_device*) {},
    .motion = [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void*, wl_data_device*) {},
    .selection =
        [](void* data, wl_data_device*, wl_data_offer* proxy) {
            static_cast<SelectionSlot*>(data)->Select(reinterpret_cast<wl_proxy*>(proxy));
        },
};

// The primary selection.
const zwp_primary_selection_offer_v1_listener kPrimaryOfferListener = {
    .offer = [](void* data, zwp_primary_selection_offer_v1*, const char* type) { AddType(data, type); },
};

const zwp_primary_selection_device_v1_listener kPrimaryDeviceListener = {
    .data_offer =
        [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* proxy) {
            auto offer = std::make_unique<Offer>();
            offer->proxy = reinterpret_cast<wl_proxy*>(proxy);
            offer->receive = [](wl_proxy* p, const char* type, int fd) {
                zwp_primary_selection_offer_v1_receive(reinterpret_cast<zwp_primary_selection_offer_v1*>(p),
                                                       type, fd);
            };
            offer->destroy = [](wl_proxy* p) {
                zwp_primary_selection_offer_v1_destroy(reinterpret_cast<zwp_primary_selection_offer_v1*>(p));
            };
            zwp_primary_selection_offer_v1_add_listener(
                proxy, &kPrimaryOfferListener,
                static_cast<SelectionSlot*>(data)->Introduce(std::move(offer)));
        },
    .selection =
        [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* proxy) {
            static_cast<SelectionSlot*>(data)->Select(reinterpret_cast<wl_proxy*>(proxy));
        },
};

// The selections of the first seat, followed on an event queue of our own on Qt's connection, so
// that Qt's own devices and their offers are left alone. The queue is dispatched only on the
// window's thread: when the clipboard changes and before each paste.
class Watcher {
  public:
    explicit Watcher(wl_display* display) : display_(display), queue_(wl_display_create_queue(display)) {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        registry_ = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The globals first, then the devices made from them; the devices' first selections come
        // once the window has the focus.
        if (wl_display_roundtrip_queue(display_, queue_) < 0 || seat_ == nullptr)
            return;
        if (dataManager_ != nullptr) {
            dataDevice_ = wl_data_device_manager_get_data_device(dataManager_, seat_);
            wl_data_device_add_listener(dataDevice_, &kDataDeviceListener, &clipboard_);
        }
        if (primaryManager_ != nullptr) {
            primaryDevice_ = zwp_primary_selection_device_manager_v1_get_device(primaryManager_, seat_);
            zwp_primary_selection_device_v1_add_listener(primaryDevice_, &kPrimaryDeviceListener, &primary_);
        }
        wl_display_roundtrip_queue(display_, queue_);
    }

    ~Watcher() {
        clipboard_.Clear();
        primary_.Clear();
        if (dataDevice_ != nullptr) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(dataDevice_)) >=
                WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
                wl_data_device_release(dataDevice_);
            else
                wl_data_device_destroy(dataDevice_);
        }
        if (primaryDevice_ != nullptr)
            zwp_primary_selection_device_v1_destroy(primaryDevice_);
        if (dataManager_ != nullptr)
            wl_data_device_manager_destroy(dataManager_);
        if (primaryManager_ != nullptr)
            zwp_primary_selection_device_manager_v1_destroy(primaryManager_);
        if (seat_ != nullptr) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat_)) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat_);
            else
                wl_seat_destroy(seat_);
        }
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Takes in what the compositor has sent so far, without waiting for anything.
    void DispatchPending() { wl_display_dispatch_queue_pending(display_, queue_); }

    WaylandText Read(QClipboard::Mode mode, const PipeReadLimits& limits) {
        const bool primary = mode == QClipboard::Selection;
        if (primary ? primaryDevice_ == nullptr : dataDevice_ == nullptr)
            return {};
        // The key that asked for the paste came after whatever selection it is meant to paste, so
        // one round trip to the compositor brings this device up to date. The compositor is the
        // desktop itself: its answer is not bounded like a source's.
        const Clock::time_point start = Clock::now();
        if (wl_display_roundtrip_queue(display_, queue_) < 0)
            return {};
        WaylandText text;
        text.status = WaylandText::Status::kNothing;
        const Offer* offer = (primary ? primary_ : clipboard_).Current();
        if (offer == nullptr)
            return text;

        // UTF-8 first: it carries every unit, where STRING holds Latin-1 alone.
        static constexpr std::array<const char*, 4> kTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                              "text/plain", "STRING"};
        const auto type = std::find_if(kTypes.begin(), kTypes.end(), [&](const char* wanted) {
            return std::find(offer->types.begin(), offer->types.end(), wanted) != offer->types.end();
        });
        if (type == kTypes.end())
            return text;

        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return text;
        // A larger pipe lets a big text come in fewer, larger pieces; where it is refused the
        // default serves as well.
        ::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
        offer->receive(offer->proxy, *type, ends[1]);
        ::close(ends[1]);  // the request carries its own copy; the source's end is then the only one
        if (!Flush(start + limits.total)) {
            ::close(ends[0]);
            return text;
        }
        PipeReadLimits left = limits;
        left.total =
            std::chrono::duration_cast<std::chrono::milliseconds>(start + limits.total - Clock::now());
        PipeRead read = ReadPipeToEnd(ends[0], left);
        if (read.status == PipeRead::Status::kComplete) {
            text.status = WaylandText::Status::kText;
            text.bytes = std::move(read.bytes);
            text.latin1 = std::strcmp(*type, "STRING") == 0;
        }
        return text;
    }

    void Global(uint32_t name, const char* interface, uint32_t version) {
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
            // The seat's own events are not needed here.
            seat_ = static_cast<wl_seat*>(
                wl_registry_bind(registry_, name, &wl_seat_interface, std::min(version, 5u)));
        } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 &&
                   dataManager_ == nullptr) {
            dataManager_ = static_cast<wl_data_device_manager*>(
                wl_registry_bind(registry_, name, &wl_data_device_manager_interface, std::min(version, 3u)));
        } else if (std::strcmp(interface, zwp_primary_selection_device_manager_v1_interface.name) == 0 &&
                   primaryManager_ == nullptr) {
            primaryManager_ = static_cast<zwp_primary_selection_device_manager_v1*>(
                wl_registry_bind(registry_, name, &zwp_primary_selection_device_manager_v1_interface, 1));
        }
    }

  private:
    static const wl_registry_listener kRegistryListener;

    bool Flush(Clock::time_point end) {
        while (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN)
                return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{wl_display_get_fd(display_), POLLOUT, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_data_device_manager* dataManager_ = nullptr;
    zwp_primary_selection_device_manager_v1* primaryManager_ = nullptr;
    wl_data_device* dataDevice_ = nullptr;
    zwp_primary_selection_device_v1* primaryDevice_ = nullptr;
    SelectionSlot clipboard_;
    SelectionSlot primary_;
};

const wl_registry_listener Watcher::kRegistryListener = {
    .global = [](void* data, wl_registry*, uint32_t name, const char* interface,
                 uint32_t version) { static_cast<Watcher*>(data)->Global(name, interface, version); },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

std::unique_ptr<Watcher>& TheWatcher() {
    static std::unique_ptr<Watcher> watcher;
    return watcher;
}

wl_display* QtDisplay() {
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                             : nullptr;
}

}  // namespace

void WatchWaylandSelections() {
    std::unique_ptr<Watcher>& watcher = TheWatcher();
    wl_display* display = QtDisplay();
    if (watcher != nullptr || display == nullptr)
        return;
    watcher = std::make_unique<Watcher>(display);
    // Offers that come and go while nobody pastes are let go as they are replaced.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [] {
        if (TheWatcher() != nullptr)
            TheWatcher()->DispatchPending();
    });
    // Post routines run as Qt begins to shut down, while its connection is still open.
    qAddPostRoutine([] { TheWatcher().reset(); });
}

WaylandText ReadWaylandSelectionText(QClipboard::Mode mode, const PipeReadLimits& limits) {
    std::unique_ptr<Watcher>& watcher = TheWatcher();
    if (mode == QClipboard::FindBuffer || watcher == nullptr)
        return {};
    return watcher->Read(mode, limits);
}

#else

void WatchWaylandSelections() {}

WaylandText ReadWaylandSelectionText(QClipboard::Mode, const PipeReadLimits&) {
    return {};
}

#endif

}  // namespace platform
