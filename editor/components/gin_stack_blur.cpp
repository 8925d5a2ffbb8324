#include "editor/components/gin_stack_blur.h"

#include "editor/components/gin_stack_blur_tables.h"

#include <vector>

int GinStackBlurRadius(int radius) {
    const unsigned r = unsigned(radius);
    if (r < 3) return 2;
    if (r > 254) return 254;
    return int(r);
}

namespace {

// One pass over `count` lines of `length` pixels. A pixel's channel c lives at
// base + line * lineStep + i * pixelStep + c. The stack holds the 2r + 1 pixels around the
// output pixel with weights 1..r+1..1; the sums in/out are those of the stack's right and
// left halves, so moving the stack by one pixel updates the weighted sum in O(1).
void blurLines(uint8_t* base, int count, int length, int lineStep, int pixelStep, int channels, int radius,
               std::vector<uint8_t>& stack) {
    const uint32_t mul = kStackBlurMul[radius];
    const unsigned shr = kStackBlurShr[radius];
    const int div = 2 * radius + 1;
    const int last = length - 1;
    stack.resize(size_t(div) * size_t(channels));

    for (int line = 0; line < count; ++line) {
        uint8_t* row = base + ptrdiff_t(line) * lineStep;
        for (int c = 0; c < channels; ++c) {
            uint32_t sum = 0, sumIn = 0, sumOut = 0;
            auto px = [&](int i) -> uint8_t& { return row[ptrdiff_t(i) * pixelStep + c]; };
            uint8_t* st = stack.data() + size_t(c) * size_t(div);
            const uint32_t first = px(0);
            for (int i = 0; i <= radius; ++i) {
                st[i] = uint8_t(first);
                sum += first * uint32_t(i + 1);
                sumOut += first;
            }
            for (int i = 1; i <= radius; ++i) {
                const uint32_t v = px(i <= last ? i : last);
                st[i + radius] = uint8_t(v);
                sum += v * uint32_t(radius + 1 - i);
                sumIn += v;
            }
            int sp = radius;
            int xp = radius <= last ? radius : last;
            for (int x = 0; x < length; ++x) {
                px(x) = uint8_t((sum * mul) >> shr);
                sum -= sumOut;
                int start = sp + div - radius;
                if (start >= div) start -= div;
                sumOut -= st[start];
                if (xp < last) ++xp;
                st[start] = px(xp);
                sumIn += st[start];
                sum += sumIn;
                if (++sp >= div) sp = 0;
                sumOut += st[sp];
                sumIn -= st[sp];
            }
        }
    }
}

}  // namespace

void GinApplyStackBlur(juce::Image& image, int radius) {
    if (!image.isValid()) return;
    int channels = 0;
    switch (image.getFormat()) {
        case juce::Image::RGB: channels = 3; break;
        case juce::Image::ARGB: channels = 4; break;
        case juce::Image::SingleChannel: channels = 1; break;
        default: return;
    }
    radius = GinStackBlurRadius(radius);
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    // Channels beyond the format's (a padding byte) are not blurred.
    channels = std::min(channels, data.pixelStride);
    std::vector<uint8_t> stack;
    blurLines(data.data, h, w, data.lineStride, data.pixelStride, channels, radius, stack);
    blurLines(data.data, w, h, data.pixelStride, data.lineStride, channels, radius, stack);
}
