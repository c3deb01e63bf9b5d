// The library's one export. Loading the library needs no start-up work: the class
// library it shares with the host is already initialised by the host.
#include <cstdint>

#include "module/shell/qvAsCompForm.h"
#include "platform/rtl/bstr.h"
#include "platform/vcl/application.h"

// Creates a further reconciliation window, hidden, owned by the host's application
// object. The two first arguments are not used; a non-null result gets 0 first. A failure
// while the window is made reaches the host as the platform's exception.
extern "C" QV_API TForm* QV_STDCALL AsCompForm(BSTR, int32_t, int32_t* result) {
    if (result) *result = 0;
    return new TAsCompForm(&Application());
}
