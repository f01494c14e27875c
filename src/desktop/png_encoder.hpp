#pragma once

#include <string>

struct libdeflate_compressor;

namespace quenzar {

// Lossless PNG files of small pictures such as application icons, several times faster than
// gdk-pixbuf's saver and about a sixth smaller: each row filtered by its left neighbour (the
// filter that suits drawn icons best for its cost) and compressed with libdeflate.
// One encoder per thread.
class PngEncoder {
public:
    PngEncoder();  // throws std::bad_alloc
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // `pixels`: `height` rows `stride` bytes apart, each `width` pixels of `channels` bytes:
    // 3 for RGB, 4 for RGBA with straight (not premultiplied) alpha. Answers the file's bytes.
    std::string encode(const unsigned char* pixels, int width, int height, int stride, int channels);

private:
    libdeflate_compressor* compressor_;
};

}  // namespace quenzar
