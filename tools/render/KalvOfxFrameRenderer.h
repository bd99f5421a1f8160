// Renders frames through the built OpenFX bundle, the product itself: the
// stand-in OpenFX host loads the bundle and drives it through its exports
// only, and the plug-in renders on a Metal command queue of the Metal
// stand-in. Looks and settings are applied as a user applies them: the host
// stores the value and reports the user's edit, and the plug-in reacts.
#pragma once

#include "KalvFrame.h"
#include "KalvStoreParamWriter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KalvOfxHost {
class Host;
class Effect;
class Image;
class MetalQueue;
}  // namespace KalvOfxHost

class KalvOfxFrameRenderer {
public:
    // The bundle folder (…/kalvotype.ofx.bundle) or its binary; empty = the
    // bundle this build made. Loads it, runs load, describe and describe in
    // the filter context, and creates one instance. Null with a message when
    // any step fails.
    static std::unique_ptr<KalvOfxFrameRenderer> Create(const std::string& bundlePath, std::string& error);
    ~KalvOfxFrameRenderer();
    KalvOfxFrameRenderer(const KalvOfxFrameRenderer&) = delete;
    KalvOfxFrameRenderer& operator=(const KalvOfxFrameRenderer&) = delete;

    // Machine profile, then press preset, then shuffle seed (0..999, the
    // parameter's range): each chooser the user would touch is set and
    // reported as edited. Choices that stay Custom and seed 0 are not touched.
    bool applyLook(const KalvLookChoice& look, std::string& error);
    // Parameters by catalogue name, values as --set takes them, each set and
    // reported as edited, in order.
    bool applySettings(const std::vector<std::pair<std::string, std::string>>& settings, std::string& error);

    // Renders the whole of `source` into `output` (resized to match) at the
    // given frame time. On failure the message carries the plug-in's status
    // and the messages it posted.
    bool render(const KalvFrame& source, float frameTimeSeconds, KalvFrame& output, std::string& error);

    // The Metal device the frames render on.
    std::string deviceName() const;
    // The plug-in's render-status line.
    std::string renderStatus() const;

    // The host's frame rate; the render time is frameTimeSeconds times it.
    static constexpr double kFrameRate = 24.0;

private:
    KalvOfxFrameRenderer();
    bool edit(const char* name, std::vector<double> hostValue, std::string& error);

    std::unique_ptr<KalvOfxHost::MetalQueue> queue_;
    std::unique_ptr<KalvOfxHost::Host> host_;
    KalvOfxHost::Effect* instance_ = nullptr;
    // Images of the last frame size, reused while the size stays.
    std::shared_ptr<KalvOfxHost::Image> source_, output_;
};

// The OpenFX status name of a code, e.g. "kOfxStatErrMemory".
const char* KalvOfxStatusName(int status);
