// Exceptions and class identities cross library boundaries: a library loaded at run
// time throws platform exceptions and hands out objects of classes derived from
// platform classes, and this executable catches and casts them by the platform's types.
#include <gtest/gtest.h>

#include "platform/rtl/com.h"
#include "platform/rtl/dynlib.h"
#include "platform/rtl/sysutils.h"

namespace {

class CrossLibrary : public ::testing::Test {
protected:
    // A failed load is recorded without stopping the test, as ASSERT_NE cannot return from a
    // function with a result; callers must check the handle themselves before using it.
    static LibHandle Load(const char* name) {
        String error;
        LibHandle h = LoadLib(String(QV_BIN_DIR) + "/" + name, &error);
        EXPECT_NE(h, nullptr) << error;
        return h;
    }
};

TEST_F(CrossLibrary, ExceptionFromAnotherLibraryIsCaughtAsPlatformException) {
    LibHandle lib = Load("libqv_rtl_thrower.so");
    ASSERT_NE(lib, nullptr);
    auto raise = reinterpret_cast<void (*)(const char*)>(LibSymbol(lib, "qvTestRaiseConvertError"));
    ASSERT_NE(raise, nullptr);
    bool caught = false;
    try {
        raise("1,5");
    } catch (Exception& e) {
        // Without this flag a call that returned normally would skip the handler, and its checks,
        // and still pass.
        caught = true;
        EXPECT_NE(dynamic_cast<EConvertError*>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<EDatabaseError*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
    }
    EXPECT_TRUE(caught);
    try {
        raise("x");
    } catch (const EConvertError& e) {   // also by the exact type
        EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
    }
    // Both exceptions were destroyed when their handlers ended, so neither outlives the library
    // that threw it.
    FreeLib(lib);
}

TEST_F(CrossLibrary, DerivedObjectsCastToPlatformClasses) {
    LibHandle lib = Load("libqv_rtl_derived.so");
    ASSERT_NE(lib, nullptr);
    auto make = reinterpret_cast<Exception* (*)(const char*)>(LibSymbol(lib, "qvTestMakeFailure"));
    auto destroy = reinterpret_cast<void (*)(Exception*)>(LibSymbol(lib, "qvTestDeleteFailure"));
    auto makeObject = reinterpret_cast<IUnknown* (*)()>(LibSymbol(lib, "qvTestMakeObject"));
    ASSERT_TRUE(make && destroy && makeObject);

    Exception* e = make("no connection");
    EXPECT_NE(dynamic_cast<EDatabaseError*>(e), nullptr);
    EXPECT_EQ(dynamic_cast<EConvertError*>(e), nullptr);
    EXPECT_NE(dynamic_cast<std::exception*>(e), nullptr);
    EXPECT_STREQ(e->what(), "no connection");
    // The object's destructor and virtual table belong to the library, so it has to go before
    // FreeLib.
    destroy(e);

    // The maker has already counted one reference, which Adopt takes over; the successful query
    // below makes it 2, and the two resets bring it back to 0.
    RefPtr<IUnknown> obj = RefPtr<IUnknown>::Adopt(makeObject());
    GUID iid{};
    ASSERT_TRUE(TryStringToGUID("{49ABFB68-728E-467A-95FF-FA0C042DD4B4}", iid));
    RefPtr<IUnknown> same;
    EXPECT_EQ(obj->QueryInterface(iid, reinterpret_cast<void**>(same.put())), S_OK);
    EXPECT_EQ(same.get(), obj.get());
    // Starts non-null, so the null check below proves that the refused query cleared it.
    void* none = &iid;
    GUID other = iid;
    // Flipping the lowest bit turns 0x49ABFB68 into 0x49ABFB69, an id the object does not answer
    // to.
    other.Data1 ^= 1;
    EXPECT_EQ(obj->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    same.reset();
    obj.reset();   // the last reference frees the object inside its library
    FreeLib(lib);
}

TEST_F(CrossLibrary, MissingLibraryAndSymbolAreReported) {
    String error;
    EXPECT_EQ(LoadLib(String(QV_BIN_DIR) + "/libqv_no_such_library.so", &error), nullptr);
    EXPECT_NE(error.find("libqv_no_such_library.so"), String::npos) << error;
    LibHandle lib = Load("libqv_rtl_thrower.so");
    EXPECT_EQ(LibSymbol(lib, "qvNoSuchEntry"), nullptr);
    // The thrower library does export this name, so the null result here comes from the null
    // handle alone.
    EXPECT_EQ(LibSymbol(nullptr, "qvTestRaiseConvertError"), nullptr);
    FreeLib(lib);
    FreeLib(nullptr);
}

}  // namespace
