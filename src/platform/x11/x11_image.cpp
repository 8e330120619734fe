#include "x11_image.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

bool attachFailed = false;
int NoteAttachFailure(Display*, XErrorEvent*) {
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
    if (!pending_ || XCheckIfEvent(x_.display, &event, IsCompletion, reinterpret_cast<XPointer>(&x_.shmCompletionEvent))) {
        pending_ = false;
        return;
    }
    const auto giveUp = Clock::now() + std::chrono::milliseconds(250);
    while (!XCheckIfEvent(x_.display, &event, IsCompletion, reinterpret_cast<XPointer>(&x_.shmCompletionEvent))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
        if (left <= 0) break;
        pollfd connection{ConnectionNumber(x_.display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left));
    }
    pending_ = false;
}

void X11ImagePresenter::Reserve(int width, int height) {
    if (image_ && image_->width == width && image_->height == height) return;
    Release();
    source_ = nullptr;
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
                XErrorHandler previous = XSetErrorHandler(NoteAttachFailure);
                XShmAttach(x_.display, &shm_);
                XSync(x_.display, False);
                XSetErrorHandler(previous);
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
}

void X11ImagePresenter::Put(Drawable target, GC gc, BitmapSurface& picture, const TRect& dest, const TRect& clip) {
    const TRect area = Intersect(dest, clip);
    if (area.Empty() || picture.Width() <= 0 || picture.Height() <= 0) return;
    const int width = dest.Width(), height = dest.Height();
    Reserve(width, height);
    if (shared_) WaitUntilFree();

    // At a whole multiple of its size (each pixel a k x k square) a picture already held needs
    // only its changes; at any other size it is sampled whole.
    const TRect damage = picture.TakeDamage();
    const int k = width / picture.Width();
    if (k >= 1 && width == picture.Width() * k && height == picture.Height() * k) {
        if (source_ != &picture) Replicate(picture, k, {0, 0, picture.Width(), picture.Height()});
        else if (!damage.Empty()) Replicate(picture, k, damage);
        source_ = &picture;
    } else {
        Sample(picture, width, height);
        source_ = nullptr;
    }

    const int sx = area.Left - dest.Left, sy = area.Top - dest.Top;
    if (shared_) {
        XShmPutImage(x_.display, target, gc, image_, sx, sy, area.Left, area.Top, static_cast<unsigned>(area.Width()),
                     static_cast<unsigned>(area.Height()), True);
        pending_ = true;
    } else {
        XPutImage(x_.display, target, gc, image_, sx, sy, area.Left, area.Top, static_cast<unsigned>(area.Width()),
                  static_cast<unsigned>(area.Height()));
    }
}

void X11ImagePresenter::Replicate(const BitmapSurface& picture, int k, const TRect& part) {
    Pixel lastPixel = 0;  // other visuals: one colour lookup per run of equal pixels
    unsigned long lastServerPixel = x_.PixelOf(RGBFromPixel(lastPixel));
    for (int y = part.Top; y < part.Bottom; ++y) {
        const Pixel* source = picture.Bits() + static_cast<std::size_t>(y) * picture.Stride() + part.Left;
        char* first = image_->data + static_cast<std::size_t>(y) * k * image_->bytes_per_line;
        if (!x_.nativePixels) {
            for (int x = 0; x < part.Width(); ++x) {
                if (source[x] != lastPixel) {
                    lastPixel = source[x];
                    lastServerPixel = x_.PixelOf(RGBFromPixel(lastPixel));
                }
                for (int dy = 0; dy < k; ++dy)
                    for (int dx = 0; dx < k; ++dx) XPutPixel(image_, (part.Left + x) * k + dx, y * k + dy, lastServerPixel);
            }
            continue;
        }
        Pixel* row = reinterpret_cast<Pixel*>(first) + static_cast<std::size_t>(part.Left) * k;
        const std::size_t bytes = static_cast<std::size_t>(part.Width()) * k * sizeof(Pixel);
        if (k == 1) {
            std::memcpy(row, source, bytes);
            continue;
        }
        for (int x = 0; x < part.Width(); ++x) std::fill_n(row + static_cast<std::size_t>(x) * k, k, source[x]);
        // The other rows of the squares are copies of the first.
        for (int dy = 1; dy < k; ++dy) std::memcpy(reinterpret_cast<char*>(row) + static_cast<std::size_t>(dy) * image_->bytes_per_line, row, bytes);
    }
}

void X11ImagePresenter::Sample(const BitmapSurface& picture, int width, int height) {
    const Pixel* bits = picture.Bits();
    Pixel lastPixel = 0;
    unsigned long lastServerPixel = x_.PixelOf(RGBFromPixel(lastPixel));
    for (int y = 0; y < height; ++y) {
        const Pixel* source = bits + static_cast<std::size_t>(static_cast<long long>(y) * picture.Height() / height) * picture.Stride();
        for (int x = 0; x < width; ++x) {
            const Pixel p = source[static_cast<long long>(x) * picture.Width() / width];
            if (!x_.nativePixels && p != lastPixel) {
                lastPixel = p;
                lastServerPixel = x_.PixelOf(RGBFromPixel(p));
            }
            XPutPixel(image_, x, y, x_.nativePixels ? p : lastServerPixel);
        }
    }
}
