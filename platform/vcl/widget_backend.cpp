/*
 * Holds the process's current widget backend, null until one is set; the pointer is not owned.
 */
#include "platform/vcl/widget_backend.h"

namespace {
IWidgetBackend* g_widgets = nullptr;
}  // namespace

IControlPeer::~IControlPeer() = default;
IWidgetBackend::~IWidgetBackend() = default;

IWidgetBackend* WidgetBackend() { return g_widgets; }

void SetWidgetBackend(IWidgetBackend* backend) { g_widgets = backend; }
