/*
 * Builds a table of every OpenGL-fallback parameter (name, kind, byte offset) from the same list
 * macros that declare the members, then uses it to fill a KalvGLParamValues by name.
 * FindKalvGLParamField resolves a name, Store converts a catalogue double into the member's
 * storage type, KalvGLParamDefaults loads catalogue defaults through it and SetKalvGLParam sets
 * one non-colour value.
 */
#include "ae/opengl/KalvGLParamValues.h"

#include <cmath>
#include <cstring>

#include "core/KalvParamSpec.h"

// Each entry pairs the stringified member name with its kind and offsetof; entries run sliders,
// angles, popups, checkboxes, then colours.
const KalvGLParamField kKalvGLParamFields[] = {
#define KALV_GL_SLIDER_FIELD(name) {#name, KalvGLParamKind::Slider, offsetof(KalvGLParamValues, name)},
#define KALV_GL_ANGLE_FIELD(name) {#name, KalvGLParamKind::Angle, offsetof(KalvGLParamValues, name)},
#define KALV_GL_POPUP_FIELD(name) {#name, KalvGLParamKind::Popup, offsetof(KalvGLParamValues, name)},
#define KALV_GL_CHECKBOX_FIELD(name) {#name, KalvGLParamKind::Checkbox, offsetof(KalvGLParamValues, name)},
#define KALV_GL_COLOUR_FIELD(name) {#name, KalvGLParamKind::Colour, offsetof(KalvGLParamValues, name)},
    KALV_GL_SLIDERS(KALV_GL_SLIDER_FIELD) KALV_GL_ANGLES(KALV_GL_ANGLE_FIELD) KALV_GL_POPUPS(KALV_GL_POPUP_FIELD)
        KALV_GL_CHECKBOXES(KALV_GL_CHECKBOX_FIELD) KALV_GL_COLOURS(KALV_GL_COLOUR_FIELD)
};

const size_t kKalvGLParamFieldCount = sizeof kKalvGLParamFields / sizeof kKalvGLParamFields[0];

// Linear strcmp scan returning the first match, or nullptr when no field has that name; name must
// not be null.
const KalvGLParamField* FindKalvGLParamField(const char* name) {
  for (size_t i = 0; i < kKalvGLParamFieldCount; ++i) {
    if (std::strcmp(kKalvGLParamFields[i].name, name) == 0) return &kKalvGLParamFields[i];
  }
  return nullptr;
}

namespace {

template <class T>
T& Member(KalvGLParamValues* values, const KalvGLParamField& field) {
  // T must match the kind's member type: double for Slider, int32_t for Angle, Popup and Checkbox,
  // KalvGLRgb for Colour.
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(values) + field.offset);
}

void Store(KalvGLParamValues* values, const KalvGLParamField& field, double value) {
  switch (field.kind) {
    case KalvGLParamKind::Slider: Member<double>(values, field) = value; break;
    // Degrees to 16.16 fixed point, rounded: 45.5 gives 45.5 * 65536 = 2981888.
    case KalvGLParamKind::Angle: Member<int32_t>(values, field) = static_cast<int32_t>(std::lround(value * 65536.0)); break;
    case KalvGLParamKind::Popup:
    // Rounded to nearest, so 2.6 stores 3 and 2.4 stores 2.
    case KalvGLParamKind::Checkbox: Member<int32_t>(values, field) = static_cast<int32_t>(std::lround(value)); break;
    // A single double cannot carry red, green and blue, so colours are left as they are.
    case KalvGLParamKind::Colour: break;
  }
}

}  // namespace

void KalvGLParamDefaults(KalvGLParamValues* values) {
  *values = KalvGLParamValues{};
  for (size_t i = 0; i < kKalvGLParamFieldCount; ++i) {
    const KalvGLParamField& field = kKalvGLParamFields[i];
    const KalvOfx::ParamSpec* entry = KalvOfx::FindParamSpec(field.name);
    // A field with no catalogue entry keeps its zero-initialised value.
    if (!entry) continue;
    if (field.kind == KalvGLParamKind::Colour) {
      // Colour defaults are packed into the catalogue's double and unpacked into bytes here.
      const KalvOfx::RgbBytes rgb = KalvOfx::UnpackRgbDefault(entry->defaultValue);
      Member<KalvGLRgb>(values, field) =
          KalvGLRgb{static_cast<uint8_t>(rgb.r), static_cast<uint8_t>(rgb.g), static_cast<uint8_t>(rgb.b)};
    } else {
      Store(values, field, entry->defaultValue);
    }
  }
}

bool SetKalvGLParam(KalvGLParamValues* values, const char* name, double value) {
  const KalvGLParamField* field = FindKalvGLParamField(name);
  if (!field || field->kind == KalvGLParamKind::Colour) return false;
  Store(values, *field, value);
  return true;
}
