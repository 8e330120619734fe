// Bitmaps draw with the software raster in this build.
#include "raster.h"

std::unique_ptr<BitmapSurface> CreateBitmapSurface(int width, int height) {
    return std::make_unique<SoftwareRaster>(width, height);
}
