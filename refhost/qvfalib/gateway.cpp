#include "refhost/qvfalib/gateway.h"

#include <map>
#include <new>
#include <mutex>

#include "hostapi/qvfaLib.h"

namespace {

// A failure the gateway makes itself (unknown name, a handler that throws), as opposed
// to one a handler answers.
constexpr int kGatewayFailure = -1;

struct Registry {
    std::mutex lock;
    std::map<String, BusinessMethodHandler> handlers;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

}  // namespace

void RegisterBusinessMethod(const String& name, BusinessMethodHandler handler) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.handlers[name] = std::move(handler);
}

void UnregisterBusinessMethod(const String& name) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.handlers.erase(name);
}

void ClearBusinessMethods() {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.handlers.clear();
}

int BussinessMethod(const String& method, const String& params, Variant& answer, WideString& error) {
    BusinessMethodHandler handler;
    {
        // A copy, so that a handler may register or unregister methods while it runs.
        Registry& r = TheRegistry();
        std::lock_guard g(r.lock);
        auto it = r.handlers.find(method);
        if (it != r.handlers.end()) handler = it->second;
    }
    String text;
    int result = kGatewayFailure;
    if (!handler) {
        text = "主机没有业务方法“" + method + "”";
    } else {
        // The module's side of the boundary only knows results and texts, so whatever a
        // handler raises becomes a failure with its message.
        try {
            result = handler(params, answer, text);
        } catch (const Exception& e) {
            result = kGatewayFailure;
            text = e.what();   // the platform's errors are written for the user
        } catch (const std::bad_alloc&) {
            result = kGatewayFailure;
            text = "业务方法“" + method + "”执行失败：内存不足";
        } catch (const std::exception& e) {
            result = kGatewayFailure;
            text = "业务方法“" + method + "”执行失败：" + e.what();
        } catch (...) {
            result = kGatewayFailure;
            text = "业务方法“" + method + "”执行失败";
        }
    }
    error = WideString(text);
    return result;
}
