/*
 * Builds the host's object model around a typed property map. PropValue keeps one vector per value
 * type, and its type field decides which vector counts as the value. PropertySet's own accessors
 * lock the host's mutex and are lenient: a set of another type replaces the old value, and a get
 * of a missing, mistyped or out-of-range element returns an empty, zero or null default. Params,
 * clips and effects each own a PropertySet on the same host, tagged from their names. Their
 * containers hold them by unique_ptr, so the raw pointers handed out as handles stay valid while
 * the owner lives.
 */
#include "hosts/ofx/KalvOfxHostTypes.h"

#include <cstdlib>

#include "hosts/ofx/KalvOfxHost.h"

namespace KalvOfxHost {

// Only the vector named by type counts; the others are ignored even if they hold data.
int PropValue::dimension() const {
  switch (type) {
  case PropType::Pointer: return static_cast<int>(pointers.size());
  case PropType::String: return static_cast<int>(strings.size());
  case PropType::Double: return static_cast<int>(doubles.size());
  case PropType::Int: return static_cast<int>(ints.size());
  }
  return 0;
}

// Grows or shrinks only the active vector. New slots are null, empty, 0.0 or 0.
void PropValue::resize(int count) {
  switch (type) {
  case PropType::Pointer: pointers.resize(count, nullptr); break;
  case PropType::String: strings.resize(count); break;
  case PropType::Double: doubles.resize(count, 0.0); break;
  case PropType::Int: ints.resize(count, 0); break;
  }
}

namespace {
// A type change throws away the whole old value. An Int property of dimension 2 set as a double at
// index 0 becomes a Double of dimension 1. A missing name is created with the default Int type,
// which a non-Int call then replaces.
template <typename Fill>
void SetAt(std::map<std::string, PropValue>& values, const std::string& name, PropType type, int index, Fill fill) {
  PropValue& value = values[name];
  if (value.type != type) value = PropValue{};
  value.type = type;
  if (value.dimension() <= index) value.resize(index + 1);
  fill(value);
}
} // namespace

void PropertySet::setString(const std::string& name, int index, const std::string& v) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  SetAt(values_, name, PropType::String, index, [&](PropValue& p) { p.strings[index] = v; });
}
void PropertySet::setInt(const std::string& name, int index, int v) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  SetAt(values_, name, PropType::Int, index, [&](PropValue& p) { p.ints[index] = v; });
}
void PropertySet::setDouble(const std::string& name, int index, double v) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  SetAt(values_, name, PropType::Double, index, [&](PropValue& p) { p.doubles[index] = v; });
}
void PropertySet::setPointer(const std::string& name, int index, void* v) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  SetAt(values_, name, PropType::Pointer, index, [&](PropValue& p) { p.pointers[index] = v; });
}
// Replaces the whole value, so the dimension becomes v.size(). An empty vector leaves a property
// that is present with dimension 0.
void PropertySet::setInts(const std::string& name, const std::vector<int>& v) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  PropValue value;
  value.type = PropType::Int;
  value.ints = v;
  values_[name] = value;
}
void PropertySet::erase(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  values_.erase(name);
}
// Copies every entry; this set's tag and image link stay as they were.
void PropertySet::copyFrom(const PropertySet& other) {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  values_ = other.values_;
}
bool PropertySet::has(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  return values_.count(name) != 0;
}
// A property that is present but empty gives 0, which is distinct from the -1 for a missing one.
int PropertySet::dimension(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  const auto found = values_.find(name);
  return found == values_.end() ? -1 : found->second.dimension();
}
// A missing name, another type, or an index at or past the dimension all give the empty string.
// The getters below return 0 or null in the same cases.
std::string PropertySet::getString(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.type != PropType::String || index >= found->second.dimension()) return {};
  return found->second.strings[index];
}
int PropertySet::getInt(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.type != PropType::Int || index >= found->second.dimension()) return 0;
  return found->second.ints[index];
}
double PropertySet::getDouble(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.type != PropType::Double || index >= found->second.dimension()) return 0;
  return found->second.doubles[index];
}
void* PropertySet::getPointer(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.type != PropType::Pointer || index >= found->second.dimension()) {
    return nullptr;
  }
  return found->second.pointers[index];
}
// Names come out sorted, because std::map keeps its keys ordered.
std::vector<std::string> PropertySet::names() const {
  std::lock_guard<std::recursive_mutex> guard(host_->lock());
  std::vector<std::string> out;
  for (const auto& entry : values_) out.push_back(entry.first);
  return out;
}

// Reads owner->props(), so owner must not be null. props_ is declared after name_ and so is built
// after it, which is why name_ already holds the moved-in name here.
Param::Param(Effect* owner, std::string type, std::string name)
    : owner_(owner), type_(std::move(type)), name_(std::move(name)),
      props_(owner->props().host(), "param:" + name_) {}

// Linear search in definition order. add does not reject duplicates, so only the first param with
// a given name is ever found.
Param* ParamSet::find(const std::string& name) const {
  for (const auto& param : params_) {
    if (param->name() == name) return param.get();
  }
  return nullptr;
}

Param* ParamSet::add(const std::string& type, const std::string& name) {
  params_.push_back(std::make_unique<Param>(owner_, type, name));
  return params_.back().get();
}

// Links the property set back to this image, since the image handle is the set's address.
Image::Image(Host* host, const std::string& tag) : props_(host, tag) { props_.setImage(this); }

// data is the pixel at (bounds.x1, bounds.y1). With bounds starting at (10, 20), 16 bytes per
// pixel and 1600 row bytes, pixel(12, 21) is data + 2 * 16 + 1 * 1600 = data + 1632. The ptrdiff_t
// casts keep the products from overflowing int.
unsigned char* Image::pixel(int x, int y) const {
  return data + static_cast<std::ptrdiff_t>(x - bounds.x1) * bytesPerPixel +
         static_cast<std::ptrdiff_t>(y - bounds.y1) * rowBytes;
}

Clip::Clip(Host* host, Effect* owner, std::string name)
    : owner_(owner), name_(std::move(name)), props_(host, "clip:" + name_) {}

Effect::Effect(Host* host, const std::string& tag, bool instance)
    : host_(host), tag_(tag), instance_(instance), props_(host, tag), params_(host, this, tag + ":params") {}

// Uses the same first-match linear search as ParamSet::find.
Clip* Effect::findClip(const std::string& name) const {
  for (const auto& clip : clips_) {
    if (clip->name() == name) return clip.get();
  }
  return nullptr;
}

// The Clip is heap-owned, so its pointer survives later additions to clips_.
Clip* Effect::addClip(const std::string& name) {
  clips_.push_back(std::make_unique<Clip>(host_, this, name));
  return clips_.back().get();
}

} // namespace KalvOfxHost
