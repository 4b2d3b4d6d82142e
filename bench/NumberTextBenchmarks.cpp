// SPDX-License-Identifier: MIT
// Number text through a value of the variant library, as the store reads and
// writes it: a text read as a double (GetDouble of a text value) and a double
// written as its shortest text (FormatText with precision -1), against
// std::from_chars and std::to_chars on the same texts and doubles, the floor.
#include "Measure.h"
#include "Operations.h"

#include <Varix.h>

#include <cfloat>
#include <charconv>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace cpbench {

namespace {

constexpr const char* kSuite = "number text benchmark";

// Every text of the variant library's conversion table (the value tests),
// then texts of the kind hosts store.
const char* const kTexts[] = {
    "12",
    "-7",
    "0",
    "1",
    "-0",
    "007",
    "40000",
    "-32768",
    "2147483648",
    "9223372036854775807",
    "9223372036854775808",
    "1e3",
    "1.5",
    ".5",
    "5e-324",
    "inf",
    "nan",
    "true",
    "false",
    "12abc",
    " 12",
    "12 ",
    "",
    "+5",
    "0x10",
    "1,5",
    "TRUE",
    "yes",
    "1e400",
    "1e-400",
    "3.14159",
    "0.1",
    "1e-300",
    "2.2250738585072014e-308",
    "1.7976931348623157e308",
    "0.3333333333333333",
    "123456789012345680",
};

// Doubles written as text: the documented examples, long and short digit
// strings, whole numbers written with all their digits, both ends of the range.
const double kDoubles[] = {
    0.1,
    100.0,
    2.5,
    -0.0,
    1e300,
    1e-5,
    5e-324,
    1.0 / 3,
    123456789012345680.0,
    3.14159,
    1e22,
    1152921504606846976.0,
    576460752305000064.0,
    DBL_MAX,
    -1.2345678901234567e-300,
};

// Texts of growing length: "1", n zeros and "e-n" (the value 1), and "0.",
// n digits, with the digits repeating "1234567890".
std::string Zeros(int n) {
    return "1" + std::string(static_cast<std::size_t>(n), '0') + "e-" + std::to_string(n);
}
std::string Digits(int n) {
    std::string text = "0.";
    for (int i = 0; i < n; ++i) text += static_cast<char>('0' + (i + 1) % 10);
    return text;
}
constexpr int kLengths[] = {10, 100, 1000, 10000, 100000, 1000000};

// What a label shows of a text: the text, or its start and length when long.
std::string Shown(const std::string& text) {
    if (text.size() <= 40) return text;
    return text.substr(0, 12) + "... (" + std::to_string(text.size()) + " bytes)";
}

struct VarixDeleter {
    void operator()(Varix* v) const { delete v; }
};

void ReadAsDouble(benchmark::State& state, const std::string& text) {
    std::unique_ptr<Varix, VarixDeleter> value(CreateVarix(text.c_str(), VARIX_COPY));
    Require(value != nullptr, kSuite, "text value");
    double out = 0;
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value->GetDouble(&out, 0, 0));
        benchmark::DoNotOptimize(out);
    }
    tally.Stop();
    tally.Report(state, 1);
    state.SetLabel(Shown(text));
}

void FromChars(benchmark::State& state, const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    double out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(std::from_chars(first, last, out).ec);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(Shown(text));
}

// The shortest text, as std::to_chars writes it.
std::string Standard(double d) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
}

void WriteAsText(benchmark::State& state, double d) {
    std::unique_ptr<Varix, VarixDeleter> value(CreateVarix(d));
    Require(value != nullptr, kSuite, "double value");
    char buffer[32];
    Require(value->FormatText(buffer, sizeof buffer, -1, 0) > 0 && Standard(d) == buffer, kSuite,
            "the shortest text");
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value->FormatText(buffer, sizeof buffer, -1, 0));
        benchmark::ClobberMemory();
    }
    tally.Stop();
    tally.Report(state, 1);
    state.SetLabel(Standard(d));
}

void ToChars(benchmark::State& state, double d) {
    char buffer[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
        benchmark::ClobberMemory();
    }
    state.SetLabel(Standard(d));
}

template <class Run, class Arg>
void Register(const std::string& name, Run run, const Arg& arg) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [run, arg](benchmark::State& s) { run(s, arg); });
    b->Unit(benchmark::kNanosecond);
}

}  // namespace

void RegisterNumberTextBenchmarks(int rounds) {
    std::vector<std::string> lengthTexts[2];
    for (int n : kLengths) {
        lengthTexts[0].push_back(Zeros(n));
        lengthTexts[1].push_back(Digits(n));
    }
    for (int round = 0; round < rounds; ++round) {
        int i = 0;
        for (const char* text : kTexts) {
            const std::string index = std::to_string(i++);
            Register("cp/Text.read/T:" + index, ReadAsDouble, std::string(text));
            Register("floor/Text.read/T:" + index, FromChars, std::string(text));
        }
        const char* const families[] = {"Text.read.zeros", "Text.read.digits"};
        for (int f = 0; f < 2; ++f) {
            for (std::size_t j = 0; j < lengthTexts[f].size(); ++j) {
                const std::string suffix = std::string(families[f]) + "/Z:" + std::to_string(kLengths[j]);
                Register("cp/" + suffix, ReadAsDouble, lengthTexts[f][j]);
                Register("floor/" + suffix, FromChars, lengthTexts[f][j]);
            }
        }
        i = 0;
        for (double d : kDoubles) {
            const std::string index = std::to_string(i++);
            Register("cp/Text.write/D:" + index, WriteAsText, d);
            Register("floor/Text.write/D:" + index, ToChars, d);
        }
    }
}

}  // namespace cpbench
