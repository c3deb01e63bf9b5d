#pragma once
// The business-method gateway: a registry of named handlers behind BussinessMethod.
// The reference host registers its book-backed methods; tests register scripted ones.
#include <functional>

#include "platform/rtl/variant.h"

// Answers like BussinessMethod: 0 or more for success, negative with `error` for failure.
using BusinessMethodHandler = std::function<int(const String& params, Variant& answer, String& error)>;

// Registers `handler` under `name` (exact letters), replacing an earlier one.
QV_API void RegisterBusinessMethod(const String& name, BusinessMethodHandler handler);
QV_API void UnregisterBusinessMethod(const String& name);
QV_API void ClearBusinessMethods();
