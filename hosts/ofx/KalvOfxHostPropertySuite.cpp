// The property suite: a typed store. A null set gives kOfxStatErrBadHandle,
// an unknown name kOfxStatErrUnknown, an index past the dimension
// kOfxStatErrBadIndex, a value of another type kOfxStatErrValue.
#include <cstdio>

#include "hosts/ofx/KalvOfxHost.h"
#include "hosts/ofx/KalvOfxHostSuites.h"

namespace KalvOfxHost {
namespace {

// Formats a pointer with %p for the call log.
std::string Text(void* v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", v);
  return buf;
}
// A null name is logged as "<null>" rather than dereferenced.
std::string Text(const char* v) { return v != nullptr ? v : "<null>"; }
std::string Text(const std::string& v) { return v; }
// %.17g gives enough digits for a double to read back as the same value, so 0.1 is logged as
// 0.10000000000000001.
std::string Text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
std::string Text(int v) { return std::to_string(v); }

// Picks the PropValue vector that holds a given C++ type. Only the four specializations below are
// defined, so using any other T fails at link time.
template <typename T>
std::vector<T>& Storage(PropValue& p);
template <> std::vector<void*>& Storage(PropValue& p) { return p.pointers; }
template <> std::vector<std::string>& Storage(PropValue& p) { return p.strings; }
template <> std::vector<double>& Storage(PropValue& p) { return p.doubles; }
template <> std::vector<int>& Storage(PropValue& p) { return p.ints; }

// Runs one property call: latch hook, faults, the store operation, the log.
template <typename Op>
OfxStatus Call(const char* function, OfxPropertySetHandle handle, const char* property, int index, Op op) {
  // A null handle never reaches the store. The call is still logged on the active host, if there
  // is one, with "<null>" in place of the set's tag.
  PropertySet* set = PropertySet::from(handle);
  if (set == nullptr) {
    if (Host* host = ActiveHost()) host->record({function, "<null>", Text(property), index, "", kOfxStatErrBadHandle});
    return kOfxStatErrBadHandle;
  }
  Host* host = set->host();
  const std::string name = Text(property);
  // The hook runs before the host lock is taken, and it runs even when the name is null.
  host->notifySuiteCall(function, name);
  // The lock is held through the fault check, the store operation and the log entry, so each
  // call's read or write stays together with its record. The recursive mutex lets a thread that
  // already holds it enter again.
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  std::string value;
  // A null name skips both the fault check and op, so the lambdas can use property as a map key.
  if (property == nullptr) {
    status = kOfxStatErrUnknown;
  } else if (!host->faultFor(function, set->tag(), name, status)) {
    status = op(*set, value);
  }
  // Every call with a non-null set is logged, failures and faults included. The index column holds
  // index, count or first, depending on the caller.
  host->record({function, set->tag(), name, index, value, status});
  return status;
}

template <typename T>
OfxStatus SetOne(const char* function, OfxPropertySetHandle h, const char* property, int index, PropType type, T v) {
  // Bounds are checked only below zero, and writing past the end grows the property. Setting index
  // 3 on a new property gives dimension 4, with slots 0 to 2 holding null, empty, 0.0 or 0 by
  // type.
  return Call(function, h, property, index, [&](PropertySet& set, std::string& text) {
    if (index < 0) return kOfxStatErrBadIndex;
    // operator[] creates a missing entry. A new or emptied entry has dimension 0 and so takes the
    // caller's type. A filled entry of another type fails with kOfxStatErrValue and keeps its
    // values.
    PropValue& p = set.values()[property];
    if (p.dimension() == 0) p.type = type;
    if (p.type != type) return kOfxStatErrValue;
    if (p.dimension() <= index) p.resize(index + 1);
    Storage<T>(p)[index] = v;
    text = Text(v);
    return kOfxStatOK;
  });
}

template <typename T, typename In>
OfxStatus SetMany(const char* function, OfxPropertySetHandle h, const char* property, int count, PropType type,
                  const In* values) {
  // Writes values[0..count) starting at slot 0 and never shrinks. Setting 2 values on a property
  // of dimension 4 leaves slots 2 and 3 as they were. A count of 0 creates an empty entry.
  return Call(function, h, property, count, [&](PropertySet& set, std::string& text) {
    if (count < 0 || values == nullptr) return kOfxStatErrBadIndex;
    PropValue& p = set.values()[property];
    if (p.dimension() == 0) p.type = type;
    if (p.type != type) return kOfxStatErrValue;
    if (p.dimension() < count) p.resize(count);
    for (int i = 0; i < count; ++i) {
      // For strings, T(values[i]) turns each const char* into a std::string; the other types are
      // copied as they are.
      Storage<T>(p)[i] = T(values[i]);
      text += (i ? "," : "") + Text(Storage<T>(p)[i]);
    }
    return kOfxStatOK;
  });
}

// Gets hand out copies, except strings, which point into the store (valid
// until the property is set again, as the standard allows).
template <typename T, typename Out>
OfxStatus GetMany(const char* function, OfxPropertySetHandle h, const char* property, int first, int count,
                  PropType type, Out* out) {
  // Unlike the setters, a get never creates an entry, and the whole range must lie inside the
  // current dimension. On dimension 2, index 2 fails with kOfxStatErrBadIndex because 2 + 1 = 3 >
  // 2.
  return Call(function, h, property, first, [&](PropertySet& set, std::string& text) {
    // A null output array is reported as a bad handle, before the name is looked up.
    if (out == nullptr) return kOfxStatErrBadHandle;
    auto found = set.values().find(property);
    if (found == set.values().end()) return kOfxStatErrUnknown;
    PropValue& p = found->second;
    if (p.type != type) return kOfxStatErrValue;
    if (first < 0 || count < 0 || first + count > p.dimension()) return kOfxStatErrBadIndex;
    for (int i = 0; i < count; ++i) {
      T& stored = Storage<T>(p)[first + i];
      if constexpr (std::is_same<T, std::string>::value) {
        out[i] = const_cast<char*>(stored.c_str());
      } else {
        out[i] = stored;
      }
      text += (i ? "," : "") + Text(stored);
    }
    return kOfxStatOK;
  });
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return SetOne("propSetPointer", h, n, i, PropType::Pointer, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  return SetOne("propSetString", h, n, i, PropType::String, std::string(v != nullptr ? v : ""));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return SetOne("propSetDouble", h, n, i, PropType::Double, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return SetOne("propSetInt", h, n, i, PropType::Int, v);
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
  return SetMany<void*>("propSetPointerN", h, n, c, PropType::Pointer, v);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
  return SetMany<std::string>("propSetStringN", h, n, c, PropType::String, v);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
  return SetMany<double>("propSetDoubleN", h, n, c, PropType::Double, v);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
  return SetMany<int>("propSetIntN", h, n, c, PropType::Int, v);
}
// The single-value getters read one element at index i; the N getters below read the first c
// elements.
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return GetMany<void*>("propGetPointer", h, n, i, 1, PropType::Pointer, v);
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  return GetMany<std::string>("propGetString", h, n, i, 1, PropType::String, v);
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return GetMany<double>("propGetDouble", h, n, i, 1, PropType::Double, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return GetMany<int>("propGetInt", h, n, i, 1, PropType::Int, v);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
  return GetMany<void*>("propGetPointerN", h, n, 0, c, PropType::Pointer, v);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
  return GetMany<std::string>("propGetStringN", h, n, 0, c, PropType::String, v);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
  return GetMany<double>("propGetDoubleN", h, n, 0, c, PropType::Double, v);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
  return GetMany<int>("propGetIntN", h, n, 0, c, PropType::Int, v);
}
// Reset removes the entry outright. Later gets of the name return kOfxStatErrUnknown, and the next
// set starts over and may use any type.
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
  return Call("propReset", h, n, 0, [&](PropertySet& set, std::string&) {
    return set.values().erase(n) != 0 ? kOfxStatOK : kOfxStatErrUnknown;
  });
}
// Only a property already in the set has a dimension. An entry left empty by a count-0 set reports
// 0.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  return Call("propGetDimension", h, n, 0, [&](PropertySet& set, std::string& text) {
    if (count == nullptr) return kOfxStatErrBadHandle;
    auto found = set.values().find(n);
    if (found == set.values().end()) return kOfxStatErrUnknown;
    *count = found->second.dimension();
    text = std::to_string(*count);
    return kOfxStatOK;
  });
}

// This is a positional initializer, so the functions must stay in the field order of
// OfxPropertySuiteV1.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,       propSetPointerN,  propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString,    propGetDouble,    propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,      propReset,        propGetDimension,
};

} // namespace

// Returns the one static table, which lives for the whole program, so a caller may keep the
// reference.
const OfxPropertySuiteV1& PropertySuite() { return kPropertySuite; }

} // namespace KalvOfxHost
