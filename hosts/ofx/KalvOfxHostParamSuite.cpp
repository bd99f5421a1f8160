// The parameter suite. Values travel as C varargs typed by the parameter's
// type: double parameters take double / double*, integer, boolean and choice
// parameters int / int*, RGB three doubles, strings const char* / char**.
// Keys are not kept: every value is the same at all times.
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "hosts/ofx/KalvOfxHost.h"
#include "hosts/ofx/KalvOfxHostSuites.h"

namespace KalvOfxHost {
namespace {

// How a parameter's value travels through varargs; None covers every other type, which get and set
// refuse with kOfxStatErrBadHandle.
enum class ValueKind { Double, Int, Rgb, Rgba, String, None };

// Boolean and choice share Int with integer, so all three pass int; an unknown type string gives
// None.
ValueKind KindOf(const std::string& type) {
  if (type == kOfxParamTypeDouble) return ValueKind::Double;
  if (type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice) {
    return ValueKind::Int;
  }
  if (type == kOfxParamTypeRGB) return ValueKind::Rgb;
  if (type == kOfxParamTypeRGBA) return ValueKind::Rgba;
  if (type == kOfxParamTypeString) return ValueKind::String;
  return ValueKind::None;
}

std::string Number(double v) {
  char buf[40];
  // %.17g keeps enough digits to read a double back exactly, e.g. 0.1 is recorded as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* props) {
  ParamSet* set = ParamSet::from(h);
  // Cleared before the handle check, so every failure leaves props null.
  if (props != nullptr) *props = nullptr;
  if (set == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  Host* host = set->props().host();
  host->notifySuiteCall("paramDefine", name);
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  Param* param = nullptr;
  if (set->owner()->isInstance()) {
    status = kOfxStatErrBadHandle; // parameters are defined on descriptors only
  } else if (!host->faultFor("paramDefine", name, "", status)) {
    // A duplicate name fails with kOfxStatErrExists and no props. A new parameter's type and name
    // are also written as properties, so the plug-in can read them back.
    if (set->find(name) != nullptr) {
      status = kOfxStatErrExists;
    } else {
      param = set->add(type, name);
      param->props().setString(kOfxParamPropType, 0, type);
      param->props().setString(kOfxPropName, 0, name);
    }
  }
  if (props != nullptr && param != nullptr) *props = param->props().handle();
  // The record carries the type in its name field; faults match the parameter name as target.
  host->record({"paramDefine", name, type, 0, "", status});
  return status;
}

OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* out, OfxPropertySetHandle* props) {
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr || name == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = set->props().host();
  host->notifySuiteCall("paramGetHandle", name);
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  Param* param = nullptr;
  if (!host->faultFor("paramGetHandle", name, "", status)) {
    param = set->find(name);
    // An unknown name gives kOfxStatErrUnknown. Any failure after the handle check leaves both
    // outs null.
    if (param == nullptr) status = kOfxStatErrUnknown;
  }
  *out = param != nullptr ? param->handle() : nullptr;
  if (props != nullptr) *props = param != nullptr ? param->props().handle() : nullptr;
  host->record({"paramGetHandle", name, "", 0, "", status});
  return status;
}

// Skips the hook, the lock, faults and records; only a null argument makes it fail.
OfxStatus paramSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* out) {
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  *out = set->props().handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* out) {
  Param* param = Param::from(h);
  if (param == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = param->props().host();
  host->notifySuiteCall("paramGetPropertySet", param->name());
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  *out = host->faultFor("paramGetPropertySet", param->name(), "", status) ? nullptr : param->props().handle();
  host->record({"paramGetPropertySet", param->name(), "", 0, "", status});
  return status;
}

// Writes the value through the caller's typed pointers.
OfxStatus GetValue(const char* function, Param* param, bool timed, double time, va_list args) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  Host* host = param->props().host();
  host->notifySuiteCall(function, param->name());
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  // A timed read is logged before the fault check, so it is listed even when the read then fails.
  // The value is written by the parameter's type, so the caller's pointers must match that type.
  if (timed) host->recordTimedRead({param->name(), time});
  OfxStatus status = kOfxStatOK;
  std::string text;
  if (!host->faultFor(function, param->name(), "", status)) {
    const ValueKind kind = KindOf(param->type());
    // RGB needs three stored numbers, RGBA four and the rest one; fewer stored numbers are
    // refused. Strings skip the count because they live in text.
    const size_t needed = kind == ValueKind::Rgb ? 3 : kind == ValueKind::Rgba ? 4 : 1;
    if (kind == ValueKind::None || (kind != ValueKind::String && param->numbers.size() < needed)) {
      status = kOfxStatErrBadHandle;
    } else if (kind == ValueKind::Double) {
      double* out = va_arg(args, double*);
      // A null out pointer returns at once, before the record below, so that call leaves no
      // record.
      if (out == nullptr) return kOfxStatErrBadHandle;
      *out = param->numbers[0];
      text = Number(*out);
    } else if (kind == ValueKind::Int) {
      int* out = va_arg(args, int*);
      if (out == nullptr) return kOfxStatErrBadHandle;
      *out = static_cast<int>(param->numbers[0]);
      text = std::to_string(*out);
    } else if (kind == ValueKind::String) {
      char** out = va_arg(args, char**);
      if (out == nullptr) return kOfxStatErrBadHandle;
      *out = const_cast<char*>(param->text.c_str());
      text = param->text;
    } else {
      // RGB and RGBA take one double* per component and are recorded comma-joined, e.g. 1,0.5,0.
      for (size_t i = 0; i < needed; ++i) {
        double* out = va_arg(args, double*);
        if (out == nullptr) return kOfxStatErrBadHandle;
        *out = param->numbers[i];
        text += (i ? "," : "") + Number(*out);
      }
    }
  }
  host->record({function, param->name(), "", 0, text, status});
  return status;
}

OfxStatus SetValue(const char* function, Param* param, va_list args) {
  // Reads exactly one vararg per component in the type's C type: int for integer, boolean and
  // choice; double for double; three or four doubles for RGB and RGBA.
  if (param == nullptr) return kOfxStatErrBadHandle;
  Host* host = param->props().host();
  host->notifySuiteCall(function, param->name());
  OfxStatus status = kOfxStatOK;
  {
    std::lock_guard<std::recursive_mutex> guard(host->lock());
    std::string text;
    if (!host->faultFor(function, param->name(), "", status)) {
      switch (KindOf(param->type())) {
      case ValueKind::Double:
        // assign(1, …) drops extra stored components, so a scalar parameter holds exactly one
        // number after a set.
        param->numbers.assign(1, va_arg(args, double));
        text = Number(param->numbers[0]);
        break;
      case ValueKind::Int:
        param->numbers.assign(1, va_arg(args, int));
        text = std::to_string(static_cast<int>(param->numbers[0]));
        break;
      case ValueKind::Rgb:
      case ValueKind::Rgba: {
        const size_t count = KindOf(param->type()) == ValueKind::Rgb ? 3 : 4;
        // Cleared and refilled, so the stored count equals the component count.
        param->numbers.clear();
        for (size_t i = 0; i < count; ++i) {
          param->numbers.push_back(va_arg(args, double));
          text += (i ? "," : "") + Number(param->numbers[i]);
        }
        break;
      }
      case ValueKind::String: {
        const char* value = va_arg(args, const char*);
        // A null string is stored as empty. The text is copied, so the caller's buffer need not
        // outlive the call.
        param->text = value != nullptr ? value : "";
        text = param->text;
        break;
      }
      case ValueKind::None:
        status = kOfxStatErrBadHandle;
        break;
      }
    }
    host->record({function, param->name(), "", 0, text, status});
    // Only successful sets are logged as writes, tagged with the calling thread's id.
    if (status == kOfxStatOK) host->recordWrite({param->name(), text, std::this_thread::get_id()});
  }
  // The echo runs only after a successful set, and only after the lock is released. A deferred
  // echo thread taking the host lock therefore never waits on this set.
  if (status == kOfxStatOK) host->echoParamWrite(param);
  return status;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  va_list args;
  va_start(args, h);
  // Untimed reads pass time 0.0 and are kept out of the timed-read log.
  const OfxStatus status = GetValue("paramGetValue", Param::from(h), false, 0.0, args);
  va_end(args);
  return status;
}
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  va_list args;
  va_start(args, time);
  const OfxStatus status = GetValue("paramGetValueAtTime", Param::from(h), true, time, args);
  va_end(args);
  return status;
}
// Derivative and integral are unsupported, since values have no keys to vary between.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramSetValue(OfxParamHandle h, ...) {
  va_list args;
  va_start(args, h);
  const OfxStatus status = SetValue("paramSetValue", Param::from(h), args);
  va_end(args);
  return status;
}
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  // No keys are kept: a value set at a time holds at every time.
  va_list args;
  va_start(args, time);
  const OfxStatus status = SetValue("paramSetValueAtTime", Param::from(h), args);
  va_end(args);
  return status;
}
OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* count) {
  // Any non-null handle reports zero keys, so key-time, key-index and delete-key calls find
  // nothing.
  if (h == nullptr || count == nullptr) return kOfxStatErrBadHandle;
  *count = 0;
  return kOfxStatOK;
}
OfxStatus paramGetKeyTime(OfxParamHandle, unsigned int, OfxTime*) { return kOfxStatErrBadIndex; }
OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int*) { return kOfxStatFailed; }
OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) { return kOfxStatErrBadIndex; }
// Deleting all keys succeeds for any non-null handle, as there are none.
OfxStatus paramDeleteAllKeys(OfxParamHandle h) { return h != nullptr ? kOfxStatOK : kOfxStatErrBadHandle; }
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }
// Edit brackets only check the handle; sets made between them take effect at once.
OfxStatus paramEditBegin(OfxParamSetHandle h, const char*) { return h != nullptr ? kOfxStatOK : kOfxStatErrBadHandle; }
OfxStatus paramEditEnd(OfxParamSetHandle h) { return h != nullptr ? kOfxStatOK : kOfxStatErrBadHandle; }

// Positional initialisation in the suite struct's slot order; a function out of place would be
// called through the wrong slot.
const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,      paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,    paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,     paramEditEnd,
};

} // namespace

// A namespace-scope constant, so the reference stays valid for the life of the process.
const OfxParameterSuiteV1& ParameterSuite() { return kParameterSuite; }

} // namespace KalvOfxHost
