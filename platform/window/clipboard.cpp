/*
 * Gives the process one text clipboard: the X11 CLIPBOARD selection when a display can be opened,
 * otherwise a string in memory. The X11 kind has its own connection, window and thread; callers
 * queue a request, wake the thread and wait for it to be marked done. A write makes the thread
 * keep the text, claim the selection and serve it to other programs when they ask. A read asks the
 * current owner to convert the selection, and ends with the owner's notice or at a deadline. The
 * shared instance is made on first use, and shutdown replaces it with the in-memory kind.
 */
#include "platform/window/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/window/run_loop.h"
#include "platform/window/x11_errors.h"

namespace brunmoor::platform {

namespace {

class InProcessClipboard final : public Clipboard {
public:
    bool writeText(std::string_view utf8) override {
        std::lock_guard lock(mutex_);
        text_ = std::string(utf8);
        has_ = true;
        return true;
    }
    std::optional<std::string> readText() override {
        std::lock_guard lock(mutex_);
        if (!has_) {
            return std::nullopt;
        }
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    // Tells "nothing written yet" from "empty text written": reading gives no value in the first
    // case and "" in the second.
    bool has_ = false;
};

// One request from a caller's thread to the clipboard thread.
struct Request {
    enum class Kind { Write, Read } kind;
    std::string text;
    // The thread fills in ok and result before it sets done under the clipboard's mutex, so a
    // caller that has seen done may read them without the lock.
    bool done = false;
    bool ok = false;
    std::optional<std::string> result;
};

// Xlib calls belong to the thread while it runs. The constructor uses the connection only before
// starting it, the destructor only after joining it.
class X11Clipboard final : public Clipboard {
public:
    static std::unique_ptr<X11Clipboard> open(const std::string& displayName) {
        Display* dpy = XOpenDisplay(displayName.c_str());
        if (!dpy) {
            return nullptr;
        }
        return std::unique_ptr<X11Clipboard>(new X11Clipboard(dpy));
    }

    ~X11Clipboard() override {
        // The flag goes up before the wake, so the thread finds it set when poll returns; without
        // the wake it could sleep on with no time-out.
        stop_.store(true);
        wake();
        thread_.join();
        {
            // Callers still waiting hear "no".
            std::lock_guard lock(mutex_);
            for (auto& r : queue_) {
                r->done = true;
            }
            queue_.clear();
        }
        cv_.notify_all();
        if (!dead_.load()) {
            XDestroyWindow(dpy_, win_);
        }
        forgetConnection(dpy_);
        XCloseDisplay(dpy_);
        close(wakeFd_);
    }

    bool writeText(std::string_view utf8) override {
        auto r = submit(Request::Kind::Write, std::string(utf8));
        return r && r->ok;
    }

    std::optional<std::string> readText() override {
        auto r = submit(Request::Kind::Read, {});
        return r ? r->result : std::nullopt;
    }

private:
    explicit X11Clipboard(Display* dpy) : dpy_(dpy), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // dead_ is registered by address and only read in this class, so the destructor calls
        // forgetConnection before the member goes away.
        watchConnection(dpy_, &dead_);
        auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        text_ = atom("TEXT");
        textPlain_ = atom("text/plain;charset=utf-8");
        incr_ = atom("INCR");
        property_ = atom("ORVALIS_CLIPBOARD");
        XSetWindowAttributes attrs{};
        attrs.event_mask = PropertyChangeMask;
        // A one-pixel window that is not mapped; it exists to own the selection and to receive
        // converted data.
        win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWEventMask, &attrs);
        // The thread begins by polling the socket, so requests left in Xlib's buffer could
        // otherwise sit there unsent.
        XFlush(dpy_);
        // From here on only the thread touches the connection.
        thread_ = std::thread([this] { run(); });
    }

    // Queues a request and blocks the caller until it is done. Null means it was refused or timed
    // out. It is shared because a caller may give up while the thread still works on it.
    std::shared_ptr<Request> submit(Request::Kind kind, std::string text) {
        auto r = std::make_shared<Request>();
        r->kind = kind;
        r->text = std::move(text);
        std::unique_lock lock(mutex_);
        // Tested under the same lock as the push. The thread empties the queue under that lock
        // after one of these flags has ended its loop, so a request is either failed there or
        // refused here.
        if (dead_.load() || stop_.load()) {
            return nullptr;
        }
        queue_.push_back(r);
        wake();
        // The thread answers a read within its own time-out; this bound only
        // guards against a thread that cannot run at all.
        cv_.wait_for(lock, std::chrono::milliseconds(int(kReadTimeoutSeconds * 1000.0) + 1500),
                     [&] { return r->done; });
        // Erasing takes the request back if the thread has not reached it. If it has, the thread's
        // own pointer keeps the request alive, and its late answer goes unread.
        if (!r->done) {
            std::erase(queue_, r);
            r->done = true;
            return nullptr;
        }
        return r;
    }

    // An eventfd keeps its count until it is read, so a wake that comes before the thread reaches
    // poll is not lost.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }

    // Setting done under the lock closes the gap between a waiter's test and its sleep, in which a
    // notification would be missed. All waiters share cv_, so all are woken and each tests its own
    // request.
    void complete(const std::shared_ptr<Request>& r) {
        {
            std::lock_guard lock(mutex_);
            r->done = true;
        }
        cv_.notify_all();
    }

    // Each round waits for the X socket or the eventfd, handles events, checks the read deadline
    // and then serves the queue. While a read is open, new requests stay queued.
    void run() {
        while (!stop_.load() && !dead_.load()) {
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            int timeout = -1;
            if (reading_) {
                // Rounded up, so poll does not wake just short of the deadline and spin: 0.25 s
                // left gives 251 ms. The lower bound matters once the deadline has passed, since a
                // negative value would wait without limit.
                timeout = std::max(1, int((readDeadline_ - clock_.nowSeconds()) * 1000.0) + 1);
            }
            poll(fds, 2, timeout);
            if (fds[1].revents) {
                // Reading sets the counter back to zero; otherwise poll would return at once every
                // time.
                std::uint64_t count;
                [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
            }
            // Xlib may take several events off the socket in one read, and poll does not report
            // those again, so the loop goes on until none is pending.
            while (!dead_.load() && XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                handle(ev);
            }
            if (reading_ && clock_.nowSeconds() >= readDeadline_) {
                // The owner did not answer in time: nothing was read.
                auto r = std::move(reading_);
                // The request has no result, so the caller gets no value. Moving from reading_
                // left it null, which lets takeRequests() run just below.
                complete(r);
            }
            if (!reading_) {
                takeRequests();
            }
        }
        // Anything still pending fails.
        std::lock_guard lock(mutex_);
        for (auto& r : queue_) {
            r->done = true;
        }
        queue_.clear();
        if (reading_) {
            reading_->done = true;
            reading_.reset();
        }
        cv_.notify_all();
    }

    // Holds the mutex only to take one request off the queue: the X calls may wait for the server,
    // and complete() locks the same mutex.
    void takeRequests() {
        for (;;) {
            std::shared_ptr<Request> r;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                r = queue_.front();
                queue_.pop_front();
            }
            if (r->kind == Request::Kind::Write) {
                owned_ = r->text;
                XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
                // XSetSelectionOwner reports nothing back, so the server is asked who owns the
                // selection now; that answer decides whether the write succeeded.
                owns_ = XGetSelectionOwner(dpy_, clipboard_) == win_;
                r->ok = owns_;
                complete(r);
                continue;
            }
            // Our own text is returned directly, without a conversion request that this same
            // thread would have to answer.
            if (owns_) {
                r->result = owned_;
                complete(r);
                continue;
            }
            if (XGetSelectionOwner(dpy_, clipboard_) == None) {
                complete(r);
                continue;
            }
            // Clears leftovers of an earlier read, so that old data is not taken for the new
            // answer.
            XDeleteProperty(dpy_, win_, property_);
            XConvertSelection(dpy_, clipboard_, utf8_, property_, win_, CurrentTime);
            XFlush(dpy_);
            // The read stays open after this method returns; handle() completes it on
            // SelectionNotify, or run() at the deadline.
            reading_ = r;
            readDeadline_ = clock_.nowSeconds() + kReadTimeoutSeconds;
            return;  // one read at a time
        }
    }

    void handle(XEvent& ev) {
        switch (ev.type) {
            case SelectionNotify:
                if (reading_ && ev.xselection.requestor == win_ && ev.xselection.selection == clipboard_) {
                    auto r = std::move(reading_);
                    // An owner that cannot supply UTF8_STRING answers with property None, and the
                    // result stays empty.
                    if (ev.xselection.property == property_) {
                        r->result = readProperty();
                    }
                    complete(r);
                }
                break;
            case SelectionRequest:
                answer(ev.xselectionrequest);
                break;
            // Another program has taken the clipboard: the kept text is dropped and the next read
            // asks the new owner.
            case SelectionClear:
                if (ev.xselectionclear.selection == clipboard_) {
                    owns_ = false;
                    owned_.clear();
                }
                break;
            default:
                break;
        }
    }

    // Accepts the data only as a whole. The length is given in 4-byte units, and bytes left over
    // in after mean the text is over the limit, so it is refused, not cut. The server deletes the
    // property on reading only when nothing is left over, hence the explicit delete at the end.
    std::optional<std::string> readProperty() {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> out;
        if (XGetWindowProperty(dpy_, win_, property_, 0, long(kMaxReadBytes / 4), True, AnyPropertyType, &type,
                               &format, &n, &after, &data) == Success &&
            data && format == 8 && type != incr_ && after == 0 &&
            (type == utf8_ || type == XA_STRING || type == text_ || type == textPlain_)) {
            out = std::string(reinterpret_cast<const char*>(data), n);
        }
        if (data) XFree(data);
        XDeleteProperty(dpy_, win_, property_);
        return out;
    }

    // The reply starts as a refusal, property None, and names a property only after data was
    // written to it, so a requestor gets an answer either way. The size limit is also in 4-byte
    // units: with 65535 of them, texts of up to 262075 bytes are sent.
    void answer(const XSelectionRequestEvent& req) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        reply.xselection.property = None;
        // Obsolete clients name no property: the target then serves as one.
        const Atom property = req.property != None ? req.property : req.target;
        // The STRING target means Latin-1, which agrees with UTF-8 only for ASCII; a text with "é"
        // is therefore refused for that target.
        const bool ascii = std::all_of(owned_.begin(), owned_.end(), [](char c) { return (unsigned char)c < 0x80; });
        // Text too large for one request would need INCR, which we do not speak.
        const bool fits = owned_.size() + 64 < std::size_t(XMaxRequestSize(dpy_)) * 4;
        XErrorTrap trap(dpy_);  // the requestor may vanish at any time
        if (owns_ && req.selection == clipboard_ && req.owner == win_) {
            if (req.target == targets_) {
                // Xlib takes 32-bit format data as an array of long, which is the size of Atom,
                // even where long has 64 bits.
                const Atom list[] = {targets_, utf8_, textPlain_, text_, XA_STRING};
                XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), int(std::size(list)));
                reply.xselection.property = property;
            } else if (fits && (req.target == utf8_ || req.target == textPlain_ || req.target == text_ ||
                                (req.target == XA_STRING && ascii))) {
                // TEXT lets the owner choose the encoding, so the reply must name the real type,
                // UTF8_STRING.
                const Atom type = req.target == text_ ? utf8_ : req.target;
                XChangeProperty(dpy_, req.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(owned_.data()), int(owned_.size()));
                reply.xselection.property = property;
            }
        }
        XSendEvent(dpy_, req.requestor, False, NoEventMask, &reply);
    }

    Display* dpy_;
    ::Window win_ = 0;
    int wakeFd_;
    Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, text_ = 0, textPlain_ = 0, incr_ = 0, property_ = 0;
    std::atomic<bool> dead_{false};
    std::atomic<bool> stop_{false};
    // Started in the constructor's body and not in its initialiser list, because run() uses
    // members declared below this one.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Request>> queue_;
    // The thread's own.
    MonotonicClock clock_;
    std::string owned_;
    bool owns_ = false;
    std::shared_ptr<Request> reading_;
    double readDeadline_ = 0.0;
};

// A local static is built on first use, so it is ready even when called from another static's
// constructor.
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

// Set once the slot below is destroyed (static destruction at exit or unload):
// a module exit called later, from a host's own static, then finds nothing to
// shut down rather than freeing the clipboard a second time.
std::atomic<bool> gSlotDestroyed{false};

struct InstanceSlot {
    std::unique_ptr<Clipboard> clipboard;
    ~InstanceSlot() {
        // Reset by hand, because the member would otherwise be destroyed after this body, when the
        // flag is already up. For the X11 kind this also joins the thread.
        clipboard.reset();
        gSlotDestroyed.store(true);
    }
};

// Callers hold instanceMutex() while they use the returned reference.
std::unique_ptr<Clipboard>& instanceSlot() {
    static InstanceSlot slot;
    return slot.clipboard;
}

}  // namespace

// Falls back to memory when DISPLAY is unset or empty or the display cannot be opened, so the slot
// is filled before it is dereferenced. DISPLAY is read only while the slot is empty; later changes
// to it have no effect.
Clipboard& Clipboard::instance() {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) {
            slot = openX11(display);
        }
        if (!slot) {
            slot = inProcess();
        }
    }
    return *slot;
}

std::unique_ptr<Clipboard> Clipboard::openX11(const std::string& displayName) {
    return X11Clipboard::open(displayName);
}

std::unique_ptr<Clipboard> Clipboard::inProcess() { return std::make_unique<InProcessClipboard>(); }

void shutdownClipboard() {
    std::lock_guard lock(instanceMutex());
    // Must come before instanceSlot(), whose static object no longer exists once the flag is set.
    if (gSlotDestroyed.load()) return;
    // Putting a new clipboard in, instead of leaving the slot empty, keeps later instance() calls
    // from opening a display again. The old object is destroyed here, so references to it are no
    // longer valid.
    instanceSlot() = Clipboard::inProcess();
}

}  // namespace brunmoor::platform
