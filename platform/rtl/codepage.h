#pragma once
// The host's ANSI code page: a platform setting, UTF-8 (65001) on Linux by default;
// GBK (936) for a host that runs in it.
#include "platform/rtl/sysutils.h"

QV_API unsigned HostCodePage();
QV_API void SetHostCodePage(unsigned cp);   // 65001 or 936; EEncodingError otherwise
// UTF-8 to the host code page; EEncodingError naming the character when it cannot be held.
QV_API std::string ToHostCodePage(std::string_view utf8);
// Host code page to UTF-8; EEncodingError on a byte sequence that is not valid there.
QV_API String FromHostCodePage(std::string_view ansi);
