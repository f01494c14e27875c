#pragma once

namespace quenzar {

constexpr int kWindowIconSize = 32;

// The window icon as raw RGBA pixels, rows top to bottom (generated at build time).
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace quenzar
