// The objects of the stand-in OpenFX host. Every OpenFX handle the plug-in
// receives is the address of one of these: a property set, an effect
// (descriptor or instance), a parameter set, a parameter, a clip; an image
// handle is the image's property set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfxHost {

class Host;
class Image;

enum class PropType { Pointer, String, Double, Int };

struct PropValue {
  PropType type = PropType::Int;
  std::vector<void*> pointers;
  std::vector<std::string> strings;
  std::vector<double> doubles;
  std::vector<int> ints;

  int dimension() const;
  void resize(int count);
};

// A typed property store. The accessors here are the host's own (no faults,
// no call log); the plug-in goes through the property suite.
class PropertySet {
public:
  PropertySet(Host* host, std::string tag) : host_(host), tag_(std::move(tag)) {}
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  Host* host() const { return host_; }
  const std::string& tag() const { return tag_; }
  Image* image() const { return image_; }
  void setImage(Image* image) { image_ = image; }

  void setString(const std::string& name, int index, const std::string& value);
  void setInt(const std::string& name, int index, int value);
  void setDouble(const std::string& name, int index, double value);
  void setPointer(const std::string& name, int index, void* value);
  void setInts(const std::string& name, const std::vector<int>& values);
  void erase(const std::string& name);
  void copyFrom(const PropertySet& other);

  bool has(const std::string& name) const;
  int dimension(const std::string& name) const; // -1 when unknown
  std::string getString(const std::string& name, int index = 0) const;
  int getInt(const std::string& name, int index = 0) const;
  double getDouble(const std::string& name, int index = 0) const;
  void* getPointer(const std::string& name, int index = 0) const;
  std::vector<std::string> names() const;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropertySet* from(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }

  // Store access for the suite; callers hold the host lock.
  std::map<std::string, PropValue>& values() { return values_; }
  const std::map<std::string, PropValue>& values() const { return values_; }

private:
  Host* host_;
  std::string tag_;
  Image* image_ = nullptr;
  std::map<std::string, PropValue> values_;
};

class Effect;

class Param {
public:
  Param(Effect* owner, std::string type, std::string name);
  Effect* owner() const { return owner_; }
  const std::string& type() const { return type_; }
  const std::string& name() const { return name_; }
  PropertySet& props() { return props_; }

  // Current value: numbers for every numeric type (ints stored exactly),
  // text for strings.
  std::vector<double> numbers;
  std::string text;

  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static Param* from(OfxParamHandle handle) { return reinterpret_cast<Param*>(handle); }

private:
  Effect* owner_;
  std::string type_;
  std::string name_;
  PropertySet props_;
};

class ParamSet {
public:
  ParamSet(Host* host, Effect* owner, const std::string& tag) : owner_(owner), props_(host, tag) {}
  Effect* owner() const { return owner_; }
  PropertySet& props() { return props_; }
  Param* find(const std::string& name) const;
  Param* add(const std::string& type, const std::string& name);
  const std::vector<std::unique_ptr<Param>>& params() const { return params_; }

  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSet* from(OfxParamSetHandle handle) { return reinterpret_cast<ParamSet*>(handle); }

private:
  Effect* owner_;
  PropertySet props_;
  std::vector<std::unique_ptr<Param>> params_; // in definition order
};

// An image handed to the plug-in: a CPU block of exactly |row bytes| x height
// bytes, or an opaque GPU token. Counts its fetches and releases.
class Image {
public:
  Image(Host* host, const std::string& tag);
  PropertySet& props() { return props_; }
  std::vector<unsigned char> block; // CPU pixels; empty for a GPU image
  unsigned char* data = nullptr;    // lower-left pixel (CPU) or the token (GPU)
  OfxRectI bounds{};
  int rowBytes = 0;
  int bytesPerPixel = 0;
  int fetched = 0;
  int released = 0;
  std::shared_ptr<void> gpuBuffer; // keeps a Metal image's buffer alive

  // Address of pixel (x, y) in frame coordinates; CPU images only.
  unsigned char* pixel(int x, int y) const;
  OfxPropertySetHandle handle() { return props_.handle(); }

private:
  PropertySet props_;
};

class Clip {
public:
  Clip(Host* host, Effect* owner, std::string name);
  Effect* owner() const { return owner_; }
  const std::string& name() const { return name_; }
  PropertySet& props() { return props_; }

  std::shared_ptr<Image> image; // what clipGetImage hands out; none gives a null image
  OfxStatus nullImageStatus = kOfxStatFailed;
  std::vector<double> fetchTimes;

  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static Clip* from(OfxImageClipHandle handle) { return reinterpret_cast<Clip*>(handle); }

private:
  Effect* owner_;
  std::string name_;
  PropertySet props_;
};

// A plug-in descriptor (one for the plug-in, one per context) or an instance.
class Effect {
public:
  Effect(Host* host, const std::string& tag, bool instance);
  bool isInstance() const { return instance_; }
  const std::string& tag() const { return tag_; }
  PropertySet& props() { return props_; }
  ParamSet& params() { return params_; }
  Clip* findClip(const std::string& name) const;
  Clip* addClip(const std::string& name);
  const std::vector<std::unique_ptr<Clip>>& clips() const { return clips_; }

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static Effect* from(OfxImageEffectHandle handle) { return reinterpret_cast<Effect*>(handle); }
  static Effect* from(const void* handle) { return static_cast<Effect*>(const_cast<void*>(handle)); }

private:
  Host* host_;
  std::string tag_;
  bool instance_;
  PropertySet props_;
  ParamSet params_;
  std::vector<std::unique_ptr<Clip>> clips_;
};

} // namespace KalvOfxHost
