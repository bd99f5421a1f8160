/*
 * Renders frames through an OpenFX plug-in bundle loaded into an in-process host, using Metal
 * images. Create builds the Metal queue, loads and describes the bundle, and creates one instance.
 * applyLook and applySettings push values into that instance through edit, which stores each value
 * and announces it as a user edit. render copies the frame into the Metal source image and asks
 * the host to render at a time derived from the seconds. It then reads the output image back. The
 * two Metal images persist between renders and are remade only when the frame size changes; the
 * destructor releases them before the host, and the host before the queue.
 */
#include "KalvOfxFrameRenderer.h"

#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "core/KalvParamSpec.h"
#include "hosts/ofx/KalvOfxHost.h"
#include "hosts/ofx/KalvOfxHostMetal.h"

#include <sys/stat.h>

using KalvOfx::ParamKind;
using KalvOfx::ParamSpec;

namespace {

// Seeds above this are refused in applyLook, before any parameter is edited.
constexpr int kMaxShuffleSeed = 999;  // the Shuffle Seed parameter's range

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string BundleBinary(const std::string& path) {
    if (path.empty()) return KalvOfxHost::BuiltBundleBinary();
    // A directory is treated as a bundle and resolved to its Linux x86-64 binary; any other path
    // is used as the binary itself.
    if (IsDirectory(path)) return path + "/Contents/Linux-x86-64/kalvotype.ofx";
    return path;
}

std::string StatusText(OfxStatus status) {
    return std::to_string(status) + " (" + KalvOfxStatusName(status) + ")";
}

// The host's stored form of a catalogue value: choices 0-based, colours as
// three fractions, everything else the number itself.
std::vector<double> HostValue(const ParamSpec& spec, double value) {
    // Catalogue choices are 1-based and the host's are 0-based, so choice 3 becomes 2.
    if (spec.kind == ParamKind::Choice) return {value - 1};
    if (spec.kind == ParamKind::Rgb) {
        // The value packs a colour as 0xRRGGBB; 0xFF8000 becomes 1.0, 128/255 (about 0.502) and
        // 0.0.
        const long packed = long(value);
        return {double((packed >> 16) & 0xFF) / 255.0, double((packed >> 8) & 0xFF) / 255.0,
                double(packed & 0xFF) / 255.0};
    }
    return {value};
}

}  // namespace

const char* KalvOfxStatusName(int status) {
    static const char* const kNames[] = {"kOfxStatOK",
                                         "kOfxStatFailed",
                                         "kOfxStatErrFatal",
                                         "kOfxStatErrUnknown",
                                         "kOfxStatErrMissingHostFeature",
                                         "kOfxStatErrUnsupported",
                                         "kOfxStatErrExists",
                                         "kOfxStatErrFormat",
                                         "kOfxStatErrMemory",
                                         "kOfxStatErrBadHandle",
                                         "kOfxStatErrBadIndex",
                                         "kOfxStatErrValue",
                                         "kOfxStatReplyYes",
                                         "kOfxStatReplyNo",
                                         "kOfxStatReplyDefault"};
    // Status codes index the table directly; a negative or out-of-range code gives "unknown
    // status".
    return status >= 0 && status < int(sizeof kNames / sizeof kNames[0]) ? kNames[status] : "unknown status";
}

KalvOfxFrameRenderer::KalvOfxFrameRenderer() = default;

KalvOfxFrameRenderer::~KalvOfxFrameRenderer() {
    // The host destroys its instance first; the queue goes after it.
    source_.reset();
    output_.reset();
    host_.reset();
    queue_.reset();
}

std::unique_ptr<KalvOfxFrameRenderer> KalvOfxFrameRenderer::Create(const std::string& bundlePath,
                                                                   std::string& error) {
    std::unique_ptr<KalvOfxFrameRenderer> renderer(new KalvOfxFrameRenderer());
    // The queue is made first because the Metal images and render requests use it; without one,
    // Create fails before loading the bundle.
    renderer->queue_ = std::make_unique<KalvOfxHost::MetalQueue>();
    if (renderer->queue_->queue() == nullptr) {
        error = "no Metal device or command queue";
        return nullptr;
    }
    renderer->host_ = std::make_unique<KalvOfxHost::Host>();
    KalvOfxHost::Host& host = *renderer->host_;
    // This is the same kFrameRate that render() uses to turn seconds into frame time.
    host.frameRate = kFrameRate;
    const std::string binary = BundleBinary(bundlePath);
    std::string loadError;
    if (!host.open(binary, loadError)) {
        error = "cannot load the OpenFX bundle '" + binary + "': " + loadError;
        return nullptr;
    }
    // prepare must succeed before an instance can be created.
    const OfxStatus prepared = host.prepare();
    if (prepared != kOfxStatOK) {
        error = "the OpenFX plug-in failed to load and describe itself: status " + StatusText(prepared);
        return nullptr;
    }
    // An early return after this point drops the renderer, and its destructor releases what was
    // built so far.
    renderer->instance_ = host.newInstance();
    const OfxStatus created = host.createInstance(renderer->instance_);
    if (created != kOfxStatOK) {
        error = "the OpenFX plug-in failed to create an instance: status " + StatusText(created);
        return nullptr;
    }
    return renderer;
}

bool KalvOfxFrameRenderer::edit(const char* name, std::vector<double> hostValue, std::string& error) {
    // An unknown name fails here, before the host is touched.
    KalvOfxHost::Param* param = instance_->params().find(name);
    if (param == nullptr) {
        error = std::string("the OpenFX plug-in has no parameter '") + name + "'";
        return false;
    }
    // The value is stored first, then announced as a user edit, so the plug-in reacts to it as it
    // would to a change in its controls.
    param->numbers = std::move(hostValue);
    const OfxStatus status = host_->paramChanged(instance_, name, kOfxChangeUserEdited);
    // drainEchoes runs before the status check, so it happens on success and failure alike.
    host_->drainEchoes();
    if (status != kOfxStatOK) {
        error = std::string("the OpenFX plug-in refused the edit of '") + name + "': status " + StatusText(status);
        return false;
    }
    return true;
}

bool KalvOfxFrameRenderer::applyLook(const KalvLookChoice& look, std::string& error) {
    // The seed range is checked before any edit, so a bad seed leaves every parameter unchanged.
    if (look.seed > uint32_t(kMaxShuffleSeed)) {
        error = "the OpenFX plug-in's Shuffle Seed holds 0.." + std::to_string(kMaxShuffleSeed) + ", not " +
                std::to_string(look.seed);
        return false;
    }
    // A choice of 1 or a seed of 0 leaves that parameter as the instance has it. Edits run in the
    // order profile, preset, seed; the first failure stops the rest, and earlier edits stay
    // applied.
    if (look.profileChoice != 1 && !edit("machineProfile", {double(look.profileChoice - 1)}, error)) return false;
    if (look.presetChoice != 1 && !edit("preset", {double(look.presetChoice - 1)}, error)) return false;
    if (look.seed != 0 && !edit("shuffleSeed", {double(look.seed)}, error)) return false;
    return true;
}

bool KalvOfxFrameRenderer::applySettings(const std::vector<std::pair<std::string, std::string>>& settings,
                                         std::string& error) {
    for (const auto& setting : settings) {
        // The tool's own parsing and range checks, one setting at a time.
        KalvParamValueStore parsed;
        // Each setting gets a fresh store, so the value read below comes from this setting alone.
        if (!KalvApplyParamSettings({setting}, parsed, error)) return false;
        const ParamSpec* spec = KalvOfx::FindParamSpec(setting.first.c_str());
        // HostValue turns the parsed catalogue value into the host's stored form before the edit.
        if (!edit(spec->name, HostValue(*spec, parsed.value(spec->id)), error)) return false;
    }
    return true;
}

bool KalvOfxFrameRenderer::render(const KalvFrame& source, float frameTimeSeconds, KalvFrame& output,
                                  std::string& error) {
    const OfxRectI bounds{0, 0, source.width, source.height};
    // The images are remade only when the width or height changes; a frame of the same size reuses
    // them.
    if (!source_ || source_->bounds.x2 != bounds.x2 || source_->bounds.y2 != bounds.y2) {
        source_ = KalvOfxHost::MakeMetalImage(*host_, "source", bounds, queue_->device());
        output_ = KalvOfxHost::MakeMetalImage(*host_, "output", bounds, queue_->device());
        // If either image has no float buffer, both are dropped so that the next render tries
        // again.
        if (KalvOfxHost::MetalImageFloats(*source_) == nullptr || KalvOfxHost::MetalImageFloats(*output_) == nullptr) {
            source_.reset();
            output_.reset();
            error = "cannot make Metal images of " + std::to_string(source.width) + "x" + std::to_string(source.height);
            return false;
        }
        // The clips are rebound only when new images were made; otherwise they already hold these
        // images.
        instance_->findClip("Source")->image = source_;
        instance_->findClip("Output")->image = output_;
    }
    // The frame's top row is row 0; an OpenFX image starts at its bottom row.
    if (!KalvOfxHost::WritePictureToMetalImage(*source_, source.rgba.data())) {
        error = "cannot fill the Metal source image";
        return false;
    }

    KalvOfxHost::RenderRequest request;
    // The seconds are multiplied by the frame rate, giving the time the host renders at.
    request.time = double(frameTimeSeconds) * kFrameRate;
    request.window = bounds;
    request.metalEnabled = 1;
    request.metalQueue = queue_->queue();
    // Records are cleared first, so any messages added to an error come only from this render.
    host_->clearRecords();
    const OfxStatus status = host_->render(instance_, request);
    if (status != kOfxStatOK) {
        error = "the OpenFX plug-in's render failed with status " + StatusText(status);
        // Each plug-in message is appended on its own indented line.
        for (const auto& message : host_->messages()) error += "\n  plug-in message [" + message.id + "]: " + message.text;
        return false;
    }
    // output is replaced only when its size differs; otherwise its storage is reused and
    // overwritten by the read below.
    if (output.width != source.width || output.height != source.height) output = KalvFrame(source.width, source.height);
    if (!KalvOfxHost::ReadPictureFromMetalImage(*output_, output.rgba.data())) {
        error = "cannot read the Metal output image";
        return false;
    }
    return true;
}

std::string KalvOfxFrameRenderer::deviceName() const {
    MTLDevice* device = queue_->device();
    // Falls back to "unknown GPU" when there is no device or it has no name.
    return device != nullptr && device->name() != nullptr ? device->name()->UTF8String() : "unknown GPU";
}

std::string KalvOfxFrameRenderer::renderStatus() const {
    const KalvOfxHost::Param* status = instance_->params().find("renderStatus");
    // Gives the plug-in's "renderStatus" text, or an empty string when it has no such parameter.
    return status != nullptr ? status->text : std::string();
}
