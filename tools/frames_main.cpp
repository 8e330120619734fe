// morvelin-frames DIR: writes the animation's 64 frames, drawn by the software canvas, as
// DIR/frame-00.pbm ... DIR/frame-63.pbm (plain PBM, 256 x 256).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "animation/frame.h"
#include "bitmap_picture.h"
#include "pnm.h"

// Builds the swing table once, then draws each frame into one reused bitmap, so a frame must be
// written out before the next is drawn. Returns 2 for wrong usage and 1 at the first directory or
// file failure, leaving earlier frames on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvelin-frames DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // A directory that already exists is not an error, so a rerun overwrites the old frames.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "morvelin-frames: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    animation::SwingValues swingTable{};
    animation::BuildSwingTable(swingTable);
    TBitmap bitmap;
    bitmap.SetSize(animation::BitmapSize, animation::BitmapSize);
    for (int i = 0; i < animation::FrameCount; ++i) {
        animation::DrawFrame(bitmap.Canvas(), i, swingTable);
        const std::filesystem::path path = dir / pnm::FrameFileName(i);
        std::ofstream out(path);
        pnm::WritePbm(out, PictureOf(*bitmap.Surface()));
        // A failed open is caught here too, because the stream stays in its failed state through
        // the writes. Flushing now exposes late write errors that the destructor would swallow.
        if (!out.flush()) {
            std::fprintf(stderr, "morvelin-frames: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
