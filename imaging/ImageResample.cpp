// Stretch: resampling a bitmap with one of seven filters, in two separable
// passes (rows, then columns) over 24-bit pixels with weights in 1/256.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/ImageColor.h"
#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"

namespace {

constexpr float kPi = 3.14159265358979f;

float Sinc(float x) {
    if (x == 0)
        return 1;
    x *= kPi;
    return std::sin(x) / x;
}

float Kernel(TResamplingFilter Filter, float x) {
    const float a = std::fabs(x);
    switch (Filter) {
        case sfBox:
            return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
        case sfTriangle:
            return a < 1 ? 1 - a : 0;
        case sfHermite:
            return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
        case sfBell:
            if (a < 0.5f)
                return 0.75f - a * a;
            if (a < 1.5f)
                return 0.5f * (a - 1.5f) * (a - 1.5f);
            return 0;
        case sfSpline:
            if (a < 1)
                return a * a * a / 2 - a * a + 2.0f / 3;
            if (a < 2)
                return (2 - a) * (2 - a) * (2 - a) / 6;
            return 0;
        case sfLanczos3:
            return a < 3 ? Sinc(x) * Sinc(x / 3) : 0;
        case sfMitchell:
            if (a < 1)
                return (7 * a * a * a - 12 * a * a + 16.0f / 3) / 6;
            if (a < 2)
                return (-7.0f / 3 * a * a * a + 12 * a * a - 20 * a + 32.0f / 3) / 6;
            return 0;
    }
    return 0;
}

// Beyond this distance every kernel is 0.
constexpr float kExtent[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};

struct TContributor {
    std::int32_t Pixel;
    std::int32_t Weight;
};
using TContributorList = std::vector<TContributor>;

// One list per target pixel along a line of Target pixels from Source ones.
std::vector<TContributorList> Contributors(TResamplingFilter Filter, float Radius, float Scale,
                                           int Source, int Target) {
    std::vector<TContributorList> lists(static_cast<std::size_t>(Target));
    const bool reducing = Scale < 1;
    const float support = reducing ? Radius / Scale : Radius;
    // Weights past the kernel's extent are 0: walking them only costs.
    const float walked = std::fmin(support, reducing ? kExtent[Filter] / Scale : kExtent[Filter]);
    for (int i = 0; i < Target; ++i) {
        // A single target pixel stands for the whole line: it sits on the
        // line's middle, so the filter reaches both ends alike.
        const float centre =
            Target == 1 ? static_cast<float>(Source - 1) / 2 : static_cast<float>(i) / Scale;
        const auto left = static_cast<std::int64_t>(std::floor(centre - walked));
        const auto right = static_cast<std::int64_t>(std::ceil(centre + walked));
        TContributorList& list = lists[static_cast<std::size_t>(i)];
        list.reserve(static_cast<std::size_t>(right - left + 1));
        std::int32_t total = 0;
        for (std::int64_t j = left; j <= right; ++j) {
            const float d = centre - static_cast<float>(j);
            const float w = reducing ? Kernel(Filter, d * Scale) * Scale : Kernel(Filter, d);
            const auto weight = static_cast<std::int32_t>(std::nearbyint(w * 256));
            if (weight == 0)
                continue;
            // Mirror at the edges, then keep inside: a short line mirrors
            // past its other end.
            std::int64_t k = j < 0 ? -j : j >= Source ? 2 * std::int64_t{Source} - 1 - j : j;
            k = std::clamp<std::int64_t>(k, 0, Source - 1);
            list.push_back({static_cast<std::int32_t>(k), weight});
            total += weight;
        }
        if (total == 0) {
            // All weights rounded away or cancelled: the nearest pixel.
            const auto k = std::clamp<std::int64_t>(std::llround(centre), 0, Source - 1);
            list.assign(1, {static_cast<std::int32_t>(k), 256});
        }
    }
    return lists;
}

void Contribute(const TContributorList& List, const std::vector<std::int32_t> (&Cache)[3],
                std::uint8_t* Pixel) {
    std::int32_t sum[3] = {0, 0, 0};
    std::int32_t total = 0;
    for (const TContributor& c : List) {
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += Cache[ch][static_cast<std::size_t>(c.Pixel)] * c.Weight;
        total += c.Weight;
    }
    for (int ch = 0; ch < 3; ++ch)
        Pixel[ch] = ClampByte(sum[ch] / total);
}

float ScaleOf(int Source, int Target) {
    if (Source == 1 || Target == 1)
        return static_cast<float>(Target) / static_cast<float>(Source);
    return static_cast<float>(Target - 1) / static_cast<float>(Source - 1);
}

// Source and Target are 24-bit; Target has its final size.
void StretchWorker(TResamplingFilter Filter, float Radius, const qz::TBitmap& Source,
                   qz::TBitmap& Target) {
    const int sw = Source.Width(), sh = Source.Height();
    const int tw = Target.Width(), th = Target.Height();
    if (sw == 0 || sh == 0 || tw == 0 || th == 0)
        return;
    qz::TBitmap work;
    work.SetPixelFormat(qz::pf24bit);
    work.SetSize(tw, sh);
    std::vector<std::int32_t> cache[3];

    auto contributors = Contributors(Filter, Radius, ScaleOf(sw, tw), sw, tw);
    for (auto& c : cache)
        c.resize(static_cast<std::size_t>(sw));
    for (int k = 0; k < sh; ++k) {
        const auto* in = static_cast<const std::uint8_t*>(Source.ScanLine(k));
        for (int x = 0; x < sw; ++x)
            for (int ch = 0; ch < 3; ++ch)
                cache[ch][static_cast<std::size_t>(x)] = in[3 * x + ch];
        auto* out = static_cast<std::uint8_t*>(work.ScanLine(k));
        for (int i = 0; i < tw; ++i)
            Contribute(contributors[static_cast<std::size_t>(i)], cache, out + 3 * i);
    }

    contributors = Contributors(Filter, Radius, ScaleOf(sh, th), sh, th);
    for (auto& c : cache)
        c.resize(static_cast<std::size_t>(sh));
    // Rows are bottom-up: step from the top row by minus the row size.
    const auto* workTop = static_cast<const std::uint8_t*>(work.ScanLine(0));
    auto* targetTop = static_cast<std::uint8_t*>(Target.ScanLine(0));
    const std::int64_t workStep = -work.ScanLineSize(), targetStep = -Target.ScanLineSize();
    for (int i = 0; i < tw; ++i) {
        for (int k = 0; k < sh; ++k)
            for (int ch = 0; ch < 3; ++ch)
                cache[ch][static_cast<std::size_t>(k)] = workTop[k * workStep + 3 * i + ch];
        for (int k = 0; k < th; ++k)
            Contribute(contributors[static_cast<std::size_t>(k)], cache,
                       targetTop + k * targetStep + 3 * i);
    }
}

void CheckArguments(int NewWidth, int NewHeight, TResamplingFilter Filter, float Radius) {
    if (NewWidth < 0 || NewHeight < 0 || Filter > sfMitchell || !std::isfinite(Radius) ||
        Radius < 0)
        throw qz::EInvalidGraphicOperation("Invalid stretch arguments.");
}

}  // namespace

void Stretch(int NewWidth, int NewHeight, TResamplingFilter Filter, float Radius,
             const qz::TBitmap& Source, qz::TBitmap& Target) {
    if (&Source == &Target) {
        Stretch(NewWidth, NewHeight, Filter, Radius, Target);
        return;
    }
    CheckArguments(NewWidth, NewHeight, Filter, Radius);
    if (Radius == 0)
        Radius = kExtent[Filter];
    // Work on a 24-bit copy: the caller's bitmap keeps its format and alpha.
    qz::TBitmap source;
    source.Assign(&Source);
    source.SetPixelFormat(qz::pf24bit);
    Target.Clear();
    Target.SetPixelFormat(qz::pf24bit);
    Target.SetWidth(NewWidth);
    Target.SetHeight(NewHeight);
    StretchWorker(Filter, Radius, source, Target);
}

void Stretch(int NewWidth, int NewHeight, TResamplingFilter Filter, float Radius,
             qz::TBitmap& Source) {
    qz::TBitmap target;
    Stretch(NewWidth, NewHeight, Filter, Radius, static_cast<const qz::TBitmap&>(Source), target);
    // Moved, not copied: a copy would hold the result twice at its peak.
    Source.TakeImage(target);
}
