#include "x11_image.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// While the attach is tried: its own error says the segment can't be shared; any other error
// goes to the handler it stands in for.
bool attachFailed = false;
unsigned long attachRequest = 0;
XErrorHandler outerHandler = nullptr;
int NoteAttachFailure(Display* display, XErrorEvent* error) {
    if (error->serial != attachRequest) return outerHandler(display, error);
    attachFailed = true;
    return 0;
}

Bool IsCompletion(Display*, XEvent* event, XPointer completionType) {
    return event->type == *reinterpret_cast<int*>(completionType);
}

}  // namespace

X11ImagePresenter::X11ImagePresenter(X11Display& x) : x_(x) {}

X11ImagePresenter::~X11ImagePresenter() { Release(); }

void X11ImagePresenter::Release() {
    if (!image_) return;
    if (shared_) {
        // The server must be done reading before the segment goes. XDestroyImage does not unmap
        // shared memory, hence the separate shmdt.
        WaitUntilFree();
        XShmDetach(x_.display, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    } else {
        XDestroyImage(image_);
    }
    image_ = nullptr;
}

void X11ImagePresenter::WaitUntilFree() {
    // The server says when it has read the shared image. Should that never come (a put the
    // server refused), a quarter of a second is ample: go on rather than hang.
    using Clock = std::chrono::steady_clock;
    XEvent event;
    // Takes the completion event out of the queue if it has already come; events of other types
    // stay there in order.
    if (!pending_ || XCheckIfEvent(x_.display, &event, IsCompletion, reinterpret_cast<XPointer>(&x_.shmCompletionEvent))) {
        pending_ = false;
        return;
    }
    const auto giveUp = Clock::now() + std::chrono::milliseconds(250);
    while (!XCheckIfEvent(x_.display, &event, IsCompletion, reinterpret_cast<XPointer>(&x_.shmCompletionEvent))) {
        // The time left is worked out afresh on each pass, since poll also wakes for unrelated
        // events: after 100 ms of them, about 150 remain.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
        if (left <= 0) break;
        pollfd connection{ConnectionNumber(x_.display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left));
    }
    pending_ = false;
}

void X11ImagePresenter::Reserve(int width, int height) {
    Release();
    if (x_.sharedMemory) {
        image_ = XShmCreateImage(x_.display, x_.visual, static_cast<unsigned>(x_.depth), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_) {
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
            void* address = shm_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shm_.shmid, nullptr, 0);
            if (address != reinterpret_cast<void*>(-1)) {
                shm_.shmaddr = image_->data = static_cast<char*>(address);
                shm_.readOnly = True;
                attachFailed = false;
                outerHandler = XSetErrorHandler(NoteAttachFailure);
                attachRequest = NextRequest(x_.display);
                XShmAttach(x_.display, &shm_);
                XSync(x_.display, False);
                XSetErrorHandler(outerHandler);
                // Marked for removal now, so the segment goes with us however we exit.
                shmctl(shm_.shmid, IPC_RMID, nullptr);
                if (!attachFailed) {
                    shared_ = true;
                    return;
                }
                shmdt(address);
            } else if (shm_.shmid >= 0) {
                shmctl(shm_.shmid, IPC_RMID, nullptr);
            }
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
        x_.sharedMemory = false;  // not on this connection: the plain path from now on
    }
    shared_ = false;
    const int stride = width * 4;
    char* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(stride) * height));
    image_ = XCreateImage(x_.display, x_.visual, static_cast<unsigned>(x_.depth), ZPixmap, 0, data,
                          static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
    if (!x_.nativePixels) converted_.assign(static_cast<std::size_t>(width) * height, 0);
}

PixelView X11ImagePresenter::Pixels(int width, int height, bool& fresh) {
    fresh = !image_ || image_->width != width || image_->height != height;
    if (fresh) Reserve(width, height);
    if (shared_) WaitUntilFree();
    if (!x_.nativePixels) return {converted_.data(), width, height, width};
    // The view's stride counts pixels, not bytes: 400 bytes per line is 100.
    return {reinterpret_cast<Pixel*>(image_->data), width, height, image_->bytes_per_line / 4};
}

void X11ImagePresenter::Put(Drawable target, GC gc, const TRect& wanted) {
    if (!image_) return;
    // Clipped to the image, so an area reaching past an edge, say left -5, starts at 0.
    const TRect area = Intersect(wanted, {0, 0, image_->width, image_->height});
    if (area.Empty()) return;
    if (!x_.nativePixels) {
        // One colour lookup per run of equal pixels.
        Pixel lastPixel = 0;
        // Looked up before the loop so that a run starting with pixel 0 has its colour ready.
        unsigned long lastServerPixel = x_.PixelOf(RGBFromPixel(lastPixel));
        for (int y = area.Top; y < area.Bottom; ++y)
            for (int x = area.Left; x < area.Right; ++x) {
                const Pixel p = converted_[static_cast<std::size_t>(y) * image_->width + x];
                if (p != lastPixel) {
                    lastPixel = p;
                    lastServerPixel = x_.PixelOf(RGBFromPixel(p));
                }
                XPutPixel(image_, x, y, lastServerPixel);
            }
    }
    if (shared_) {
        // The last True asks the server for a completion event, which the wait on pending_ relies
        // on.
        XShmPutImage(x_.display, target, gc, image_, area.Left, area.Top, area.Left, area.Top, static_cast<unsigned>(area.Width()),
                     static_cast<unsigned>(area.Height()), True);
        pending_ = true;
    } else {
        XPutImage(x_.display, target, gc, image_, area.Left, area.Top, area.Left, area.Top, static_cast<unsigned>(area.Width()),
                  static_cast<unsigned>(area.Height()));
    }
}
