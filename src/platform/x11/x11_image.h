// A window's composed pixels and their way onto the X window: through MIT-SHM where the server
// offers it, so a frame costs the server one copy and the socket nothing; with a plain XPutImage
// otherwise.
#pragma once

#include "x11_api.h"

#include <vector>

#include "classes.h"
#include "pixel_view.h"
#include "x11_display.h"

class X11ImagePresenter {
public:
    explicit X11ImagePresenter(X11Display& x);
    ~X11ImagePresenter();
    X11ImagePresenter(const X11ImagePresenter&) = delete;
    X11ImagePresenter& operator=(const X11ImagePresenter&) = delete;

    // The composed pixels at width x height, free to be written (the server has read the last
    // put). They are kept from one call to the next while the size stays; fresh says they are
    // new, their content undefined.
    PixelView Pixels(int width, int height, bool& fresh);
    // Copies area of the composed pixels onto target at the same place.
    void Put(Drawable target, GC gc, const TRect& area);
    // The server has finished with the shared image.
    void Completed() { pending_ = false; }

private:
    void Reserve(int width, int height);
    void Release();
    void WaitUntilFree();

    X11Display& x_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    bool pending_ = false;
    // Where the server's pixels are not ours (another visual), we compose here and convert.
    std::vector<Pixel> converted_;
};
