// FormatFloat, the general format and StrToFloatDef: no input crashes them, what they
// print reads back as the value printed, and a picture's text made beside the wire text
// is the same.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/rtl/sysutils.h"

namespace {

bool Near(double a, double b, double abs, double rel) {
    return std::fabs(a - b) <= abs + rel * std::fmax(std::fabs(a), std::fabs(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    double x = 0;
    std::string_view raw = in.Take(sizeof x);
    std::memcpy(&x, raw.data(), raw.size());
    const int precision = 2 + in.Byte() % 17;
    TFormatSettings fs;
    fs.DecimalSeparator = static_cast<char>(in.Byte());
    fs.ThousandSeparator = static_cast<char>(in.Byte());
    const std::string_view text = in.Rest();

    // Any picture, any separators, any value: a text, never a crash.
    const String shown = FormatFloat(text, x, fs);
    // Made together with the wire text, each is what its own call makes.
    char together[64], wireText[kFloatWireMax], alone[kFloatWireMax];
    size_t togetherLen = 0, wireLen = 0;
    if (FormatFloatAndWireChars(text, x, together, togetherLen, wireText, wireLen, fs)) {
        FUZZ_CHECK(std::string_view(together, togetherLen) == shown,
                   "FormatFloatAndWireChars gave \"%.*s\" against \"%s\"", int(togetherLen), together, shown.c_str());
        FUZZ_CHECK(std::string_view(wireText, wireLen) == std::string_view(alone, FloatToWireChars(x, alone)),
                   "FormatFloatAndWireChars gave the wire text \"%.*s\" for %.17g", int(wireLen), wireText, x);
    }
    (void)FloatToStrGeneral(x, precision, fs);
    double parsed = 0;
    const bool ok = TryStrToFloat(text, parsed, fs);
    const double def = StrToFloatDef(text, -7.5, fs);
    FUZZ_CHECK(ok ? def == parsed || (std::isnan(def) && std::isnan(parsed)) : def == -7.5,
               "StrToFloatDef disagrees with TryStrToFloat on \"%.*s\"", int(text.size()), text.data());
    if (ok) FUZZ_CHECK(std::isfinite(parsed), "a text read as a non-finite number");

    if (!std::isfinite(x)) return 0;
    const TFormatSettings plain;   // "." and ","
    TFormatSettings bare;
    bare.ThousandSeparator = 0;

    // The wire form reads back bit for bit (negative zero excepted: the wire has none).
    const String wire = FloatToWire(x);
    double back = 0;
    FUZZ_CHECK(TryStrToFloat(wire, back, plain), "FloatToWire gave \"%s\", which does not read", wire.c_str());
    FUZZ_CHECK(back == x, "FloatToWire gave \"%s\" for %.17g", wire.c_str(), x);

    // The general format keeps `precision` significant digits.
    const String general = FloatToStrGeneral(x, precision, plain);
    // Rounding the largest doubles to fewer digits can pass the largest double ("1.8E308").
    if (!TryStrToFloat(general, back, plain)) {
        FUZZ_CHECK(std::fabs(x) > 1e308, "FloatToStrGeneral gave \"%s\"", general.c_str());
        return 0;
    }
    FUZZ_CHECK(Near(back, x, 0, std::pow(10.0, 1 - precision)), "FloatToStrGeneral(%.17g, %d) gave \"%s\"", x,
               precision, general.c_str());

    // A picture with two decimals and no grouping rounds to the nearest hundredth.
    if (std::fabs(x) < 1e15) {
        const String two = FormatFloat("0.00", x, bare);
        FUZZ_CHECK(TryStrToFloat(two, back, bare), "FormatFloat(\"0.00\") gave \"%s\"", two.c_str());
        FUZZ_CHECK(Near(back, x, 0.005, 1e-15), "FormatFloat(\"0.00\", %.17g) gave \"%s\"", x, two.c_str());
        // With grouping, the digits are the same once the separators are taken out.
        String grouped = FormatFloat("#,##0.00", x, plain);
        String digits;
        for (char c : grouped)
            if (c != ',') digits += c;
        FUZZ_CHECK(digits == two || (two == "-0.00" && digits == "0.00") || (digits == "-0.00" && two == "0.00"),
                   "FormatFloat(\"#,##0.00\", %.17g) gave \"%s\" against \"%s\"", x, grouped.c_str(), two.c_str());
    }
    return 0;
}
