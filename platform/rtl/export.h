#pragma once
// Symbol visibility and calling convention of the platform and host libraries.
// Every library builds with -fvisibility=hidden; QV_API marks what crosses a library
// boundary (classes whole, so that dynamic_cast and catch work between libraries).
#if defined(_WIN32)
#  define QV_API __declspec(dllexport)
#  define QV_STDCALL __stdcall
#else
#  define QV_API __attribute__((visibility("default")))
#  define QV_STDCALL
#endif
