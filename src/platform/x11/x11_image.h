// Puts pictures from our bitmaps onto X drawables: through MIT-SHM where the server offers it,
// so a frame costs the server one copy and the socket nothing; with a plain XPutImage otherwise.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "canvas_device.h"
#include "classes.h"
#include "x11_display.h"

class X11ImagePresenter {
public:
    explicit X11ImagePresenter(X11Display& x);
    ~X11ImagePresenter();
    X11ImagePresenter(const X11ImagePresenter&) = delete;
    X11ImagePresenter& operator=(const X11ImagePresenter&) = delete;

    // Draws the picture scaled to dest, only where it meets clip: a whole multiple of its size
    // replicates every pixel exactly. The image kept for it is
    // brought up to date where the picture changed since it was last put.
    void Put(Drawable target, GC gc, BitmapSurface& picture, const TRect& dest, const TRect& clip);
    // The server has finished with the shared image.
    void Completed() { pending_ = false; }

private:
    void Reserve(int width, int height);
    void Release();
    void WaitUntilFree();
    // Brings part of the picture (in its own pixels) into the image, each pixel a k x k square.
    void Replicate(const BitmapSurface& picture, int k, const TRect& part);
    // The whole picture into the image at width x height, nearest pixel.
    void Sample(const BitmapSurface& picture, int width, int height);

    X11Display& x_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    bool pending_ = false;
    const BitmapSurface* source_ = nullptr;  // the picture the image holds a copy of
};
